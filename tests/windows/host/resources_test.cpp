// The program's compiled resources, linked into this test exactly as into the
// program, read back the way Windows reads them.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace {

#pragma pack(push, 2)
// These two structs mirror the bytes of an icon group resource: one header, then count entries.
// The packing matters for the entry, which takes 14 bytes here but would be padded to 16 by
// default, shifting each entry after the first.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// Describes one image; id is the number of the RT_ICON resource that holds its bytes.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
#pragma pack(pop)

// The view points into the loaded program itself, so nothing is copied or freed and it stays valid
// while the program runs. A resource that is not found gives an empty view, which callers check
// before reading.
std::string_view resourceBytes(int id, LPCWSTR type)
{
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) {
        return {};
    }
    const HGLOBAL loaded = LoadResource(nullptr, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

std::wstring ownPath()
{
    std::wstring path(MAX_PATH, L'\0');
    // The call returns the length without the terminating null, so the resize cuts the buffer to
    // exactly the path.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

} // namespace

// Walks from the group to each image it lists, so an entry pointing to a missing or cut-off image
// fails as well as a missing size.
TEST(ProgramResources, IconGroup101HasEverySize)
{
    const std::string_view group = resourceBytes(101, RT_GROUP_ICON);
    // Must come before the cast: a missing group gives a null pointer that the next lines would
    // read through.
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data());
    EXPECT_EQ(header->type, 1); // icons, not cursors
    // The exact size also bounds the loop below. Seven images, for example, need 6 + 7 * 14 = 104
    // bytes.
    ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));

    std::set<int> sizes;
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(group.data() + sizeof(GroupIconHeader));
    for (WORD i = 0; i < header->count; ++i) {
        const GroupIconEntry& entry = entries[i];
        const int size = entry.width == 0 ? 256 : entry.width; // 0 stands for 256
        SCOPED_TRACE(size);
        EXPECT_EQ(entry.height, entry.width);
        sizes.insert(size);

        // Each image is there in full and decodes to an icon of its size.
        const std::string_view image = resourceBytes(entry.id, RT_ICON);
        ASSERT_EQ(image.size(), entry.bytesInResource);
        const HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
            static_cast<DWORD>(image.size()), TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        // An icon without colour has no colour bitmap, only a mask. Such a mask holds two pictures
        // stacked, so its height is doubled, but the width still compares.
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        // GetIconInfo makes new bitmaps that belong to the caller, so both are deleted apart from
        // the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // Comparing whole sets fails on an extra size as well as on a missing one.
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(ProgramResources, VersionBlock)
{
    const std::wstring path = ownPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query returns a pointer into block rather than a copy, as do the queries below, so
    // block must stay alive and unchanged.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(11, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(19, 3));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(11, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(19, 3));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The strings are looked up under the language the block itself declares,
    // as Explorer does: a table under another name would show nothing.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes and must cover at least one pair, since only the first is read.
    ASSERT_GE(length, sizeof(Translation));
    wchar_t table[64];
    // Table names are eight hex digits, so both halves need their leading zeros: language 0x0409
    // with code page 1200 gives 040904b0.
    swprintf(table, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);

    struct Row {
        const wchar_t* name;
        const wchar_t* value;
    };
    for (const Row& row : {Row{L"FileDescription", L"Korvessan Launcher"}, Row{L"FileVersion", L"1.11.3+19"},
             Row{L"ProductVersion", L"1.11.3+19"}, Row{L"InternalName", L"quenrith_launcher"},
             Row{L"ProductName", L"quenrith_launcher"}, Row{L"OriginalFilename", L"quenrith_launcher.exe"}}) {
        const std::wstring query = std::wstring(table) + row.name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << std::string(query.begin(), query.end());
        EXPECT_EQ(std::wstring(value), row.value);
    }
}

TEST(ProgramResources, ManifestAsksForNoElevationAndPerMonitorDpi)
{
    // Number 1 is where Windows looks for the manifest of an executable when it starts a process.
    const std::string manifest(resourceBytes(1, RT_MANIFEST));
    ASSERT_FALSE(manifest.empty());
    for (const char* part : {R"(level="asInvoker")", R"(uiAccess="false")", ">PerMonitorV2<",
             "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" /* Windows 10 and later */}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }

    // The loader read the manifest when it started this program: what it
    // understood is what counts (malformed XML or a wrong namespace would
    // leave the defaults).
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    ASSERT_TRUE(QueryActCtxW(0, nullptr, nullptr, // the process's own context

        RunlevelInformationInActivationContext, &runLevel, sizeof(runLevel), nullptr));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(runLevel.UiAccess, 0u);

    wchar_t awareness[32]{};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
        L"dpiAwareness", awareness, std::size(awareness), &written));
    EXPECT_EQ(std::wstring(awareness), L"PerMonitorV2");
    // This enumeration has a single per-monitor value for both versions of that mode, so the
    // string compared above is what tells PerMonitorV2 apart.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}
