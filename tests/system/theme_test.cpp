// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "tests/system/desktop_session.h"
#include "ui/readable_colours.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using testsupport::kMainCaption;

// A Plasma colour scheme of dark faces and near-white text, as Plasma writes it.
constexpr const char* kDarkKdeGlobals = R"([Colors:Window]
BackgroundNormal=32,35,38
ForegroundNormal=252,252,252
[Colors:View]
BackgroundNormal=20,22,24
ForegroundNormal=252,252,252
[Colors:Button]
BackgroundNormal=41,44,48
ForegroundNormal=252,252,252
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
)";

// One desktop setup and the look expected under it. env goes to the program alone, kdeScheme
// writes a kdeglobals file before it starts, and dark is the expected result, not an input. name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct ThemeCase {
    const char* name;
    std::map<std::string, std::string> env;
    int portalScheme; // the settings portal's colour scheme, or -1 for no portal
    bool kdeScheme;
    bool dark;
};

// The colour that fills the most pixels, taken by the test as the window's face because text
// covers far less. Only identical colours are counted together. An image without pixels gives 0,
// and a tie goes to whichever colour the hash yields first.
QRgb commonest(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The strongest contrast against the background among the pixels of one hue, the banner's
// reddish capitals or its bluish small letters.
double strongest(const QImage& image, QRgb background, const std::function<bool(const QColor&)>& hue)
{
    // 1 is the contrast of a colour with itself, so a result of exactly 1 means that no pixel of
    // this hue stands out. The test reads that as a banner not painted yet.
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (hue(c))
                best = std::max(best, ContrastRatio(c, QColor(background)));
        }
    return best;
}

class Theme : public ::testing::TestWithParam<ThemeCase> {};

// The desktop's colours reach the main window, and its banner reads in them.
TEST_P(Theme, MainWindowTakesTheDesktopsColoursAndItsBannerReads)
{
    const ThemeCase& c = GetParam();
    DesktopSession session(DesktopSession::Sound::None);
    session.startSessionBus();
    if (c.portalScheme >= 0) {
        session.openClient({"/usr/bin/python3", TAMBLE_SOURCE_DIR "/tests/system/settings_portal.py",
                            std::to_string(c.portalScheme)});
        int code = -1;
        // Waits up to 10 seconds for the portal's name to have an owner. Without this the program
        // could start first and find no portal to ask.
        session.x({"gdbus", "wait", "--session", "--timeout", "10", "org.freedesktop.portal.Desktop"}, &code);
        ASSERT_EQ(code, 0) << "the stand-in portal did not come up";
    }
    if (c.kdeScheme) {
        // The scheme goes into the session's own home folder, and before the program starts, so
        // that it is there when the colours are first read.
        const std::string home = session.env().at("HOME");
        std::filesystem::create_directories(home + "/.config");
        std::ofstream(home + "/.config/kdeglobals") << kDarkKdeGlobals;
    }
    session.startProgram(c.env);
    const unsigned long main = session.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << session.log();
    // The program starts minimized, and only a window the manager has taken on can be activated;
    // it has to be raised before a screenshot can show its face.
    ASSERT_TRUE(testsupport::waitFor([&] { return session.wmState(main) == "Iconic"; }, 5s));
    session.activate(main);

    // The window is painted once the banner's reddish capitals show; the portal answers after
    // that, and the colours change once it has.
    const std::string shot = session.programFolder() + "/main.png";
    // The margin of 40 keeps greys and faintly tinted edge pixels out: 200,150,150 counts as
    // reddish because 200 is over 190, while 180,150,150 does not.
    const auto reddish = [](const QColor& p) { return p.red() > p.green() + 40 && p.red() > p.blue() + 40; };
    const auto bluish = [](const QColor& p) { return p.blue() > p.red() + 40 && p.blue() > p.green() + 40; };
    QImage image;
    bool dark = false;
    const bool shown = testsupport::waitFor(
        [&] {
            // Each try takes a fresh picture and leaves it in image, with its verdict in dark, so
            // the checks after the wait judge the last frame taken.
            session.screenshot(shot, main);
            image = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
            if (image.isNull() || strongest(image, commonest(image), reddish) == 1)
                return false;
            // A face near black, such as 32,35,38, has little contrast with black, and a light one
            // has much. While the look is not the expected one the wait goes on, which gives a
            // late portal answer time to arrive.
            dark = ContrastRatio(QColor(commonest(image)), Qt::black) < 3;
            return dark == c.dark;
        },
        5s, 100ms);
    ASSERT_FALSE(image.isNull());
    // Does not stop the test on failure, so the face and both contrasts are still printed for the
    // wrong look.
    EXPECT_TRUE(shown) << c.name << (dark ? ": the window is dark" : ": the window is light or was never painted");
    const QRgb face = commonest(image);
    const double capitals = strongest(image, face, reddish);
    const double small = strongest(image, face, bluish);
    std::printf("%s: window %s, capitals at %.2f:1, small letters at %.2f:1\n", c.name, QColor(face).name().toUtf8().constData(),
                capitals, small);
    EXPECT_GE(capitals, kReadableContrast) << c.name;
    EXPECT_GE(small, kReadableContrast) << c.name;
}

// In the portal's setting 1 prefers dark and 2 prefers light. The Plasma case runs without a
// portal, so its dark look has to come from the kdeglobals file, and the default case has neither
// source and must stay light.
INSTANTIATE_TEST_SUITE_P(
    Program, Theme,
    ::testing::Values(ThemeCase{"default", {}, -1, false, false},
                      ThemeCase{"GNOME_light", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, 2, false, false},
                      ThemeCase{"GNOME_dark", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, 1, false, true},
                      ThemeCase{"Plasma_dark", {{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}}, -1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
