// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The locale the program starts Qt in, for each environment a user or a service may give it.
#include "app/utf8_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <optional>
#include <string>

namespace {

struct LocaleCase {
    const char* name;
    std::optional<std::string> lcAll, lang;
    // The character set that setlocale(LC_ALL, "") gives afterwards, as Qt calls it.
    const char* codeset;
    // LC_CTYPE and LC_ALL as the call leaves them in the environment.
    std::optional<std::string> lcCtypeAfter, lcAllAfter;
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

void setOrUnset(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

std::optional<std::string> get(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

class Utf8Locale : public testing::TestWithParam<LocaleCase> {};

TEST_P(Utf8Locale, QtStartsInUtf8WithoutTouchingANamedLocale)
{
    const LocaleCase& c = GetParam();
    for (const char* name : {"LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC", "LANGUAGE"})
        ::unsetenv(name);
    setOrUnset("LC_ALL", c.lcAll);
    setOrUnset("LANG", c.lang);
    std::setlocale(LC_ALL, "C"); // as a program starts

    app::preferUtf8Locale();

    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    EXPECT_STREQ(nl_langinfo(CODESET), c.codeset);
    EXPECT_EQ(get("LC_CTYPE"), c.lcCtypeAfter);
    EXPECT_EQ(get("LC_ALL"), c.lcAllAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, Utf8Locale,
    testing::Values(
        LocaleCase{"NoLocaleAtAll", std::nullopt, std::nullopt, "UTF-8", "C.UTF-8", std::nullopt},
        LocaleCase{"LangC", std::nullopt, "C", "UTF-8", "C.UTF-8", std::nullopt},
        LocaleCase{"LangPosix", std::nullopt, "POSIX", "UTF-8", "C.UTF-8", std::nullopt},
        LocaleCase{"LcAllC", "C", std::nullopt, "UTF-8", std::nullopt, "C.UTF-8"},
        // glibc falls back to C for every category, so only LC_ALL brings UTF-8 back.
        LocaleCase{"LangNotInstalled", std::nullopt, "xx_YY.UTF-8", "UTF-8", std::nullopt, "C.UTF-8"},
        LocaleCase{"LangCUtf8", std::nullopt, "C.UTF-8", "UTF-8", std::nullopt, std::nullopt},
        LocaleCase{"LcAllCUtf8", "C.UTF-8", "C", "UTF-8", std::nullopt, "C.UTF-8"}),
    [](const testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

} // namespace
