// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/gnome/gnome_window_list.h"
#include "platform/news_watch.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gnometest {

// Does for the GNOME list what the program's owner of the window source does: records each line
// the list says, walks a fallback list (opened when the list says that it does not serve, dropped
// once it serves again) in its place meanwhile, and reads the fallback's news as it comes.
class OwnerStandIn final : public platform::WindowList {
public:
    using OpenFallback = std::function<std::unique_ptr<platform::WindowList>()>;

    explicit OwnerStandIn(OpenFallback open)
        : m_open(std::move(open))
    {
    }

    // For the GNOME list's constructor.
    platform::GnomeWindowList::NoticeHandler noticeHandler()
    {
        return [this](const std::string& line, platform::GnomeWindowList::NoticeCause cause) {
            if (cause == platform::GnomeWindowList::NoticeCause::EnabledAgain) {
                m_fallbackNews.reset();
                m_fallback.reset();
            } else if (!m_fallback) {
                // As the owner does: a fallback that cannot be opened (the shell's X server gone
                // with it) is said, and tried again at the next such notice.
                try {
                    m_fallback = m_open();
                    m_fallbackNews = std::make_unique<platform::NewsWatch>(*m_fallback, [] {});
                } catch (const std::exception& error) {
                    notices.push_back(line + " Nor can XWayland windows be watched instead: " + error.what());
                    return;
                }
            }
            notices.push_back(line);
        };
    }
    void serve(platform::GnomeWindowList& list) { m_list = &list; }

    void enumWindows(platform::WNDENUMPROC proc, platform::LPARAM lParam) override
    {
        // A walk keeps the list it started with, should the event loop run inside it.
        const std::shared_ptr<platform::WindowList> fallback = m_fallback;
        if (fallback)
            fallback->enumWindows(proc, lParam);
        else
            m_list->enumWindows(proc, lParam);
    }
    int windowText(platform::HWND window, char* buffer, int count) override
    {
        return walked().windowText(window, buffer, count);
    }
    bool isWindowVisible(platform::HWND window) override { return walked().isWindowVisible(window); }
    bool connectionLost() const override
    {
        return m_list->connectionLost() || (m_fallback && m_fallback->connectionLost());
    }
    std::string lostMessage() const override
    {
        return m_fallback && m_fallback->connectionLost() ? m_fallback->lostMessage() : m_list->lostMessage();
    }

    std::vector<std::string> notices;

private:
    platform::WindowList& walked() { return m_fallback ? *m_fallback : *m_list; }

    OpenFallback m_open;
    platform::GnomeWindowList* m_list = nullptr;
    std::shared_ptr<platform::WindowList> m_fallback;
    std::unique_ptr<platform::NewsWatch> m_fallbackNews;
};

} // namespace gnometest
