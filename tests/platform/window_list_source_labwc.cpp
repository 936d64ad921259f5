// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Headless labwc as a source of the common window-list cases: native windows of our own
// xdg-shell client, through the list the program chooses by itself (the wlroots one) and
// through the standard ext list that labwc offers beside it.
#include "tests/platform/window_list_cases.h"
#include "tests/platform/window_list_chosen.h"
#include "tests/platform/window_list_windows.h"
#include "tests/support/compositor.h"

namespace {

using app::WindowSourceKind;

class LabwcSource final : public listcases::ListSource {
public:
    LabwcSource(WindowSourceKind kind, const char* expected)
        : m_kind(kind)
        , m_expected(expected)
    {
    }
    std::unique_ptr<platform::WindowList> openList() override
    {
        return listcases::openChosenList(m_labwc, m_kind, m_expected);
    }
    std::unique_ptr<listcases::SourceWindow> openWindow(const std::string& title) override
    {
        return std::make_unique<listcases::NativeWindow>(m_labwc, title);
    }
    std::string cannotHide() const override { return listcases::kNativeCannotHide; }

private:
    testsupport::LabwcServer m_labwc;
    WindowSourceKind m_kind;
    const char* m_expected;
};

const bool g_labwc = listcases::registerListSource(
    "Labwc", [] { return std::make_unique<LabwcSource>(WindowSourceKind::Auto, "wlroots"); });
#ifdef TAMBLE_HAVE_EXT_LIST
const bool g_labwcExt = listcases::registerListSource(
    "LabwcExt", [] { return std::make_unique<LabwcSource>(WindowSourceKind::Ext, "ext"); });
#endif

} // namespace
