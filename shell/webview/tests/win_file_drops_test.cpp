// Files dropped onto the Windows window, as WebView2 delivers them: the drop script's web message
// with the files as additional objects (fake ICoreWebView2File objects made from our
// declarations), read in order, then offered and announced to the pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/os/file.h"
#include "shell/app.h"
#include "shell/grants/dropped_paths.h"
#include "shell/grants/grants.h"
#include "shell/testing/queue_loop.h"
#include "shell/webview/win/com.h"
#include "shell/webview/win/file_drops.h"

namespace nurvo::webview::win {
namespace {

namespace fs = std::filesystem;

// COM objects on the test's stack: references are not counted.
template <class Interface>
ULONG STDMETHODCALLTYPE uncounted(Interface*) {
    // Both AddRef and Release point here; returning 1 keeps every fake alive as long as the test's
    // stack frame.
    return 1;
}

// iface is the first member, so the abi::File pointer handed out can be cast back to its FakeFile
// in get_path.
struct FakeFile {
    abi::File iface;
    std::wstring path;

    static HRESULT STDMETHODCALLTYPE query(abi::File* self, REFIID iid, void** out) {
        // Answers the file interface and IUnknown, and nothing else.
        if (::IsEqualGUID(iid, abi::iid_file) || ::IsEqualGUID(iid, IID_IUnknown)) {
            *out = self;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static HRESULT STDMETHODCALLTYPE get_path(abi::File* self, LPWSTR* out) {
        *out = task_copy(reinterpret_cast<FakeFile*>(self)->path);
        return S_OK;
    }
    // Slots in order: QueryInterface, AddRef, Release, then the path getter.
    static constexpr abi::FileVtbl vtable{&query, &uncounted<abi::File>, &uncounted<abi::File>,
                                          &get_path};

    explicit FakeFile(std::wstring file_path) : iface{&vtable}, path(std::move(file_path)) {}
};

// Something else a page may pass along: answers IUnknown only.
struct FakeOther {
    abi::File iface;  // the IUnknown part is all that is used
    static HRESULT STDMETHODCALLTYPE query(abi::File* self, REFIID iid, void** out) {
        if (::IsEqualGUID(iid, IID_IUnknown)) {
            *out = self;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The path slot is null: asked for the file interface this object answers E_NOINTERFACE, so a
    // caller that checks that query never calls the slot.
    static constexpr abi::FileVtbl vtable{&query, &uncounted<abi::File>, &uncounted<abi::File>,
                                          nullptr};
    FakeOther() : iface{&vtable} {}
};

struct FakeObjects {
    abi::ObjectCollectionView iface;
    std::vector<abi::File*> items;  // null stands for a page's null

    // The collection itself answers no interface query, not even IUnknown.
    static HRESULT STDMETHODCALLTYPE query(abi::ObjectCollectionView*, REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static HRESULT STDMETHODCALLTYPE count(abi::ObjectCollectionView* self, UINT32* out) {
        *out = static_cast<UINT32>(reinterpret_cast<FakeObjects*>(self)->items.size());
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE at(abi::ObjectCollectionView* self, UINT32 index,
                                        IUnknown** out) {
        *out = reinterpret_cast<IUnknown*>(reinterpret_cast<FakeObjects*>(self)->items.at(index));
        return S_OK;
    }
    static constexpr abi::ObjectCollectionViewVtbl vtable{
        &query, &uncounted<abi::ObjectCollectionView>, &uncounted<abi::ObjectCollectionView>,
        &count, &at};
    FakeObjects() : iface{&vtable} {}
};

struct FakeMessage {
    abi::WebMessageReceivedArgs iface;
    // The defaults form an accepted drop message: a page under the pages' origin sending the JSON
    // string "nurvo:drop".
    std::wstring source = L"http://app.localhost/library.html";
    std::wstring json = L"\"nurvo:drop\"";
    FakeObjects* objects = nullptr;

    static FakeMessage& self(abi::WebMessageReceivedArgs* iface) {
        return *reinterpret_cast<FakeMessage*>(iface);
    }
    static HRESULT STDMETHODCALLTYPE query(abi::WebMessageReceivedArgs* iface, REFIID iid,
                                           void** out) {
        // Answers only the second args interface, whose slot gives the additional objects; a query
        // for anything else fails.
        if (::IsEqualGUID(iid, abi::iid_web_message_received_args2)) {
            *out = iface;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static HRESULT STDMETHODCALLTYPE get_source(abi::WebMessageReceivedArgs* iface, LPWSTR* out) {
        *out = task_copy(self(iface).source);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_json(abi::WebMessageReceivedArgs* iface, LPWSTR* out) {
        *out = task_copy(self(iface).json);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE get_objects(abi::WebMessageReceivedArgs* iface,
                                                 abi::ObjectCollectionView** out) {
        *out = &self(iface).objects->iface;
        return S_OK;
    }
    // The table starts zero-filled, so every slot not assigned below stays null.
    static constexpr abi::WebMessageReceivedArgsVtbl vtable = [] {
        abi::WebMessageReceivedArgsVtbl table{};
        table.query_interface = &query;
        table.add_ref = &uncounted<abi::WebMessageReceivedArgs>;
        table.release = &uncounted<abi::WebMessageReceivedArgs>;
        table.get_source = &get_source;
        table.get_web_message_as_json = &get_json;
        table.get_additional_objects = &get_objects;
        return table;
    }();
    explicit FakeMessage(FakeObjects& with) : iface{&vtable}, objects(&with) {}
};

constexpr std::string_view pages = "http://app.localhost";

// Of the four objects, the null entry and the one that is not a file are skipped; the two files
// come back in collection order, second before first.
TEST(WindowsFileDrops, TheDroppedFilesAreReadInOrderThenOfferedAndAnnounced) {
    FakeFile second(L"D:\\Clips\\b.mp4");
    FakeFile first(L"C:\\Games\\Clip \u00e9t\u00e9.mp4");
    FakeOther other;
    FakeObjects objects;
    objects.items = {&second.iface, nullptr, &other.iface, &first.iface};
    FakeMessage message(objects);

    const auto paths = dropped_paths(message.iface, pages);
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), 2U);
    EXPECT_EQ((*paths)[0], fs::path(L"D:\\Clips\\b.mp4"));
    EXPECT_EQ((*paths)[1], fs::path(L"C:\\Games\\Clip \u00e9t\u00e9.mp4"));

    const auto app = app::App::create(std::make_unique<app::testing::QueueLoop>());
    const auto offered = std::make_shared<grants::Grants>();
    app->manage(offered);
    std::vector<std::string> events;
    grants::record_dropped_paths(*app, *paths, [&](std::string_view event, std::string payload) {
        // Both paths are already offered when the event is sent, so granting happens before
        // announcing.
        EXPECT_TRUE(offered->is_offered(os::path_to_utf8((*paths)[0])));
        EXPECT_TRUE(offered->is_offered(os::path_to_utf8((*paths)[1])));
        events.push_back(std::string(event) + " " + payload);
    });
    ASSERT_EQ(events.size(), 1U);
    // Exactly one host:drag-drop event, its payload built by drop_payload from the same paths.
    EXPECT_EQ(events[0], "host:drag-drop " + grants::drop_payload(*paths));
    // The payload keeps drop order: b.mp4 appears before the Games path.
    EXPECT_LT(events[0].find("b.mp4"), events[0].find("Games"));
}

TEST(WindowsFileDrops, OtherMessagesAndOtherOriginsCarryNoFiles) {
    FakeFile file(L"C:\\a.mp4");
    FakeObjects objects;
    objects.items = {&file.iface};
    // Refused: a host that only begins with app.localhost, another port, another site, another
    // message, and a JSON object naming a path, as files come only from the additional objects,
    // never from the message text.
    const std::vector<std::pair<std::wstring, std::wstring>> refused = {
        {L"http://app.localhost.evil/x.html", L"\"nurvo:drop\""},
        {L"http://app.localhost:8080/x.html", L"\"nurvo:drop\""},
        {L"https://example.com/", L"\"nurvo:drop\""},
        {L"http://app.localhost/library.html", L"\"hello\""},
        {L"http://app.localhost/library.html", L"{\"paths\":[\"C:\\\\a.mp4\"]}"},
    };
    for (const auto& [source, json] : refused) {
        FakeMessage message(objects);
        message.source = source;
        message.json = json;
        // Each refusal yields no value at all, not an empty list, although the objects still hold
        // a file.
        EXPECT_FALSE(dropped_paths(message.iface, pages).has_value());
    }
}

}  // namespace
}  // namespace nurvo::webview::win
