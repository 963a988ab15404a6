/*
 * Checks how the title bar follows the user's light or dark app theme, in three separate steps.
 * The first test writes the real registry value and asks titleBarShouldBeDark for its answer,
 * while a SavedThemeValue holds the old value and restores it in its destructor. The second passes
 * messages straight to isThemeChange, without a window. The third sets the attribute on a real
 * window and reads it back through DWM, and skips where that cannot be done.
 */
#include "windows/title_bar.h"

#include <gtest/gtest.h>

#include <dwmapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* valueName = L"AppsUseLightTheme";

// Wine's ntdll exports this function and the one in Windows does not. The library is loaded in
// every process, so looking up its handle is enough and there is nothing to release.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The user's theme value as it was, put back however the test ends.
class SavedThemeValue {
public:
    SavedThemeValue()
    {
        // Creating opens the key if it exists already, so an account without it works too.
        EXPECT_EQ(RegCreateKeyExW(
                      HKEY_CURRENT_USER, personalize, 0, nullptr, 0, KEY_READ | KEY_SET_VALUE, nullptr, &_key, nullptr),
            ERROR_SUCCESS);
        DWORD size = 0;
        // The first query passes no buffer and learns only the type and size; the second fetches
        // the bytes. The type is kept so the value goes back exactly as it was.
        if (RegQueryValueExW(_key, valueName, nullptr, &_type, nullptr, &size) == ERROR_SUCCESS) {
            _data.resize(size);
            _had = RegQueryValueExW(_key, valueName, nullptr, &_type, _data.data(), &size) == ERROR_SUCCESS;
        }
    }
    ~SavedThemeValue()
    {
        if (_had) {
            RegSetValueExW(_key, valueName, 0, _type, _data.data(), static_cast<DWORD>(_data.size()));
        } else {
            // With no value at the start, restoring means removing what the test wrote.
            RegDeleteValueW(_key, valueName);
        }
        RegCloseKey(_key);
    }
    // A copy would restore the value and close the same key a second time.
    SavedThemeValue(const SavedThemeValue&) = delete;
    SavedThemeValue& operator=(const SavedThemeValue&) = delete;

    void set(DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(RegSetValueExW(_key, valueName, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    void remove()
    {
        // A value that is already absent is the wanted state, so that status counts as success.
        const LSTATUS status = RegDeleteValueW(_key, valueName);
        ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND);
    }

private:
    HKEY _key = nullptr;
    bool _had = false;
    DWORD _type = 0;
    std::vector<BYTE> _data;
};

} // namespace

// Rewrites the user's theme setting, so it runs only in the private Wine
// prefix of the test run, never on a player's or developer's own account.
TEST(TitleBarTheme, FollowsTheUsersAppTheme)
{
    if (!underWine()) {
        GTEST_SKIP() << "rewrites the signed-in user's theme setting";
    }
    SavedThemeValue theme;
    struct Row {
        const char* name;
        // An empty dword means the value is removed; an empty dark means no answer is expected.
        // The setting asks for light apps, so 0 stands for dark.
        std::optional<DWORD> dword;
        std::optional<bool> dark;
    };
    for (const Row& row : {Row{"dark apps", 0, true}, Row{"light apps", 1, false}, Row{"any other number", 2, false},
             Row{"value missing", std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(row.name);
        if (row.dword) {
            theme.set(REG_DWORD, &*row.dword, sizeof(DWORD));
        } else {
            theme.remove();
        }
        EXPECT_EQ(quenrith::host::titleBarShouldBeDark(), row.dark);
    }

    // A value of another type is not the setting: the title bar stays as it is.
    const std::wstring text = L"0";
    // The size counts bytes with the terminator: (1 + 1) * 2 = 4, the same as a DWORD. Only the
    // type tells this value from a real setting.
    theme.set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(quenrith::host::titleBarShouldBeDark(), std::nullopt);
    const std::uint64_t wide = 0;
    // Its first four bytes would read as a DWORD of 0, so taking them without checking the type
    // would answer dark.
    theme.set(REG_QWORD, &wide, sizeof(wide));
    EXPECT_EQ(quenrith::host::titleBarShouldBeDark(), std::nullopt);
}

TEST(TitleBarTheme, ReactsToThemeChangeMessagesOnly)
{
    using quenrith::host::isThemeChange;
    const auto name = [](const wchar_t* text) { return reinterpret_cast<LPARAM>(text); };
    EXPECT_TRUE(isThemeChange(WM_DWMCOLORIZATIONCOLORCHANGED, 0));
    EXPECT_TRUE(isThemeChange(WM_SETTINGCHANGE, name(L"ImmersiveColorSet")));
    EXPECT_FALSE(isThemeChange(WM_SETTINGCHANGE, name(L"intl")));
    // The whole name has to match; a matching beginning is not enough.
    EXPECT_FALSE(isThemeChange(WM_SETTINGCHANGE, name(L"ImmersiveColorSetX")));
    EXPECT_FALSE(isThemeChange(WM_SETTINGCHANGE, name(L"")));
    EXPECT_FALSE(isThemeChange(WM_SETTINGCHANGE, 0)); // a settings change without a name
    // The right name counts for nothing when it comes with another message.
    EXPECT_FALSE(isThemeChange(WM_SIZE, name(L"ImmersiveColorSet")));
}

// Wine's dwmapi accepts the attribute but keeps nothing, so this proves the
// call only where DWM answers when asked for the attribute back.
TEST(TitleBarTheme, SetsTheDarkModeAttributeOnAWindow)
{
    // STATIC is a class built into Windows, so none has to be registered, and without WS_VISIBLE
    // the window is never shown.
    const HWND window = CreateWindowExW(0, L"STATIC", L"title bar", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        GTEST_SKIP() << "no window without a display driver";
    }
    for (const bool dark : {true, false}) {
        ASSERT_EQ(quenrith::host::setDarkTitleBar(window, dark), S_OK);
        // Neither TRUE nor FALSE, so a query that succeeds without writing the value fails the
        // comparison.
        BOOL value = 7;
        if (FAILED(DwmGetWindowAttribute(window, 20, &value, sizeof(value)))) {
            // Skipping returns from the test at once, so the window has to be destroyed first.
            DestroyWindow(window);
            GTEST_SKIP() << "DWM does not report window attributes here";
        }
        EXPECT_EQ(value, dark ? TRUE : FALSE);
    }
    DestroyWindow(window);
}
