// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faulttest {

// An X client of the fault tests' own, straight on xcb, so that a window's map is known
// to the millisecond and a storm of windows costs no process per window.
class XClient {
public:
    using Id = std::uint32_t;

    // Throws std::runtime_error when the display cannot be opened.
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // A top-level window, not yet mapped; override-redirect ones bypass the manager.
    Id createWindow(bool overrideRedirect, int x = 0, int y = 0, int width = 120, int height = 40);
    // Sets _NET_WM_NAME (UTF8_STRING) and WM_NAME (STRING) to the same bytes.
    void setTitle(Id window, std::string_view bytes);
    void map(Id window);
    void destroy(Id window);
    void flush();
    // Returns once the server has handled every request sent so far.
    void sync();
    // X errors that came back for this client's own requests so far.
    std::uint64_t errors();
    bool broken() const;

    // The titles of the windows the manager lists as its clients (_NET_CLIENT_LIST).
    std::vector<std::string> managedTitles();
    // A selection's text ("PRIMARY", "CLIPBOARD") as its owner converts it to UTF8_STRING;
    // nullopt when nobody owns it or no answer comes in time.
    std::optional<std::string> selectionText(const std::string& selection, std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace faulttest
