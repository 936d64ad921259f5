// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/window_list.h"

#include <memory>

class QSocketNotifier;
class QTimer;

namespace platform {

// Reads a window source's news as it comes, in the Qt event loop of the calling thread, and
// passes it on to onNews: watches the source's descriptor and calls readEvents() each time that
// turns readable. A flood is rationed: the reads of a source that may read late, else the news
// passed on. Once a flood is over and the ration full again, the memory it freed goes back to
// the system. For as long as it lives; the list must outlive it.
class NewsWatch final {
public:
    NewsWatch(WindowList& list, WindowList::NewsHandler onNews);
    ~NewsWatch();
    NewsWatch(const NewsWatch&) = delete;
    NewsWatch& operator=(const NewsWatch&) = delete;

    const WindowList::NewsHandler& handler() const { return m_onNews; }

private:
    void read();
    void news();
    // Takes one of the rationed reads or passes; returns how many are left.
    int spend();
    void refill();

    WindowList& m_list;
    WindowList::NewsHandler m_onNews;
    bool m_readsCost;  // reads are rationed; otherwise the news passed on
    int m_tokens;      // reads or passes left before the ration holds the next back
    bool m_held = false; // news came while none was left: passed on at the next refill
    bool m_readNews = false; // the read under way brought news
    bool m_flooded = false;  // the ration ran dry since it was last full
    std::unique_ptr<QTimer> m_refill;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
