// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/news_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {
namespace {

// A storm of windows would have the program read and walk for every few events, and read the
// properties of windows that live for a few milliseconds. News passes at once as long as it
// comes in bursts (a window that appears brings a handful within some milliseconds); in a flood
// it is read, or walked, at the pace of the tick, so no more often than before. What waits
// meanwhile waits in the socket and, on X11, in the server, which keeps what a client has not
// read; nothing piles up in the program: the X11 list applies the events that come while it
// awaits a reply as they come, and a read that meets a backlog goes on taking it in for a while.
constexpr int kBurst = 20;
constexpr std::chrono::milliseconds kRefill{100};

// What a flood allocated and freed again (events, reads, the mirror's entries for windows long
// gone) the allocator keeps for later; a program that waits all day after one would keep the
// flood's high point for good. Given back once, when the ration is full again.
void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

NewsWatch::NewsWatch(WindowList& list, WindowList::NewsHandler onNews)
    : m_list(list)
    , m_onNews(std::move(onNews))
    , m_readsCost(list.mayReadLate())
    , m_tokens(kBurst)
    , m_refill(std::make_unique<QTimer>())
{
    m_refill->setInterval(kRefill);
    QObject::connect(m_refill.get(), &QTimer::timeout, m_refill.get(), [this] { refill(); });
    m_list.setNewsHandler([this] { news(); });
    const int fd = m_list.eventDescriptor();
    if (fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { read(); });
}

NewsWatch::~NewsWatch()
{
    m_notifier.reset();
    m_refill.reset();
    // Its walks read for themselves again.
    m_list.setNewsHandler({});
}

void NewsWatch::read()
{
    m_readNews = false;
    m_list.readEvents();
    // A lost source stays readable for good; the next walk reports the loss.
    if (m_list.connectionLost()) {
        m_notifier->setEnabled(false);
        return;
    }
    // What costs is a read with news: it asks the server for what changed.
    if (m_readsCost && m_readNews && spend() == 0)
        m_notifier->setEnabled(false);
}

void NewsWatch::news()
{
    m_readNews = true;
    // Where the reads are what is rationed, every read's news passes.
    if (!m_readsCost && m_tokens == 0) {
        m_held = true;
        return;
    }
    if (!m_readsCost)
        spend();
    if (m_onNews)
        m_onNews();
}

int NewsWatch::spend()
{
    --m_tokens;
    if (m_tokens == 0)
        m_flooded = true;
    if (!m_refill->isActive())
        m_refill->start();
    return m_tokens;
}

void NewsWatch::refill()
{
    ++m_tokens;
    if (m_tokens >= kBurst) {
        m_refill->stop();
        if (m_flooded) {
            m_flooded = false;
            giveBackFreedMemory();
        }
    }
    if (m_held) {
        m_held = false;
        news();
    }
    if (m_notifier && !m_notifier->isEnabled() && !m_list.connectionLost())
        m_notifier->setEnabled(true);
}

} // namespace platform
