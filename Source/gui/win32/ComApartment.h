#pragma once

#include <objbase.h>

// The thread's single-threaded COM apartment for as long as the object
// lives: the annotation of the controls' names is a COM object.
class ComApartment {
public:
    ComApartment() : m_joined(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (m_joined)
            CoUninitialize();
    }

private:
    bool m_joined;
};
