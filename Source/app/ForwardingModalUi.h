#pragma once

#include "app/ModalUi.h"

// A ModalUi that passes every interaction on to another; a decorator derives
// from it and overrides only what it changes, so an interaction added to
// ModalUi reaches the one beneath every decorator without touching each of
// them.
class ForwardingModalUi : public ModalUi {
public:
    explicit ForwardingModalUi(ModalUi& inner) : m_inner(inner) {}

    std::optional<std::size_t> ChoosePort(const std::vector<std::string>& names) override
    {
        return m_inner.ChoosePort(names);
    }
    std::optional<std::string> ChooseImageFile() override { return m_inner.ChooseImageFile(); }
    int CompareVersions(const VersionInfo& file, const VersionInfo& target) override
    {
        return m_inner.CompareVersions(file, target);
    }
    int MessageBox(const std::string& text, const std::optional<std::string>& caption, unsigned style,
                   const WindowPrimitives* owner) override
    {
        return m_inner.MessageBox(text, caption, style, owner);
    }

protected:
    ModalUi& Inner() const { return m_inner; }

private:
    ModalUi& m_inner;
};
