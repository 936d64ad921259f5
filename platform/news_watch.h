#pragma once

#include "platform/window_list.h"

#include <memory>

class QSocketNotifier;

namespace platform {

// Reads a window source's news as it comes, in the Qt event loop of the calling thread, and
// hands the source onNews: watches its descriptor and calls readEvents() each time that turns
// readable. For as long as it lives; the list must outlive it.
class NewsWatch final {
public:
    NewsWatch(WindowList& list, WindowList::NewsHandler onNews);
    ~NewsWatch();
    NewsWatch(const NewsWatch&) = delete;
    NewsWatch& operator=(const NewsWatch&) = delete;

    const WindowList::NewsHandler& handler() const { return m_onNews; }

private:
    WindowList& m_list;
    WindowList::NewsHandler m_onNews;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
