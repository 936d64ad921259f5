#include "platform/news_watch.h"

#include <QSocketNotifier>

namespace platform {

NewsWatch::NewsWatch(WindowList& list, WindowList::NewsHandler onNews)
    : m_list(list)
    , m_onNews(std::move(onNews))
{
    m_list.setNewsHandler(m_onNews);
    const int fd = m_list.eventDescriptor();
    if (fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        m_list.readEvents();
        // A lost source stays readable for good; the next walk reports the loss.
        if (m_list.connectionLost())
            m_notifier->setEnabled(false);
    });
}

NewsWatch::~NewsWatch()
{
    m_notifier.reset();
    // Its walks read for themselves again.
    m_list.setNewsHandler({});
}

} // namespace platform
