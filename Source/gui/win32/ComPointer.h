#pragma once

#include <unknwn.h>

#include <utility>

// The owner of one reference to a COM object: released exactly once, moved
// but never copied.
template <typename Interface> class ComPointer {
public:
    ComPointer() = default;
    ComPointer(ComPointer&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComPointer& operator=(ComPointer&& other) noexcept
    {
        reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ~ComPointer() { reset(); }

    Interface* get() const { return m_object; }
    Interface* operator->() const { return m_object; }
    Interface& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void reset(Interface* object = nullptr)
    {
        if (m_object)
            m_object->Release();
        m_object = object;
    }

    // For calls that hand a new reference back through a pointer to void*
    // (CoCreateInstance, QueryInterface) or to the interface itself.
    void** out()
    {
        reset();
        return reinterpret_cast<void**>(&m_object);
    }
    Interface** put()
    {
        reset();
        return &m_object;
    }

private:
    Interface* m_object = nullptr;
};
