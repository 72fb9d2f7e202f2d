/*
 * Holds the WebView2 interface layouts as constexpr data and works out vtable slot numbers from
 * them while compiling. Each name array below lists only one interface's own members, and a row of
 * `interfaces` ties that array to the interface's name, base and uuid text. `slot_count` follows
 * the base chain down to IUnknown and adds up each level's member count. `slot` looks for the
 * member among the named interface's own members first, and only then in its base. Because `find`
 * throws on an unknown name, a misspelt name or member used in a constant expression stops the
 * build instead of giving a wrong index.
 */
#pragma once
// The WebView2 interfaces this program calls or implements, as the published WebView2.idl
// declares them: each interface's own members in declaration order (never the alphabetical order
// of reference pages), its base and its uuid as the IDL writes it. webview2_abi.h checks every
// vtable slot and interface id it declares against this table at compile time.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace nurvo::webview::win::idl {

using Names = std::span<const std::string_view>;

// One row of the table. Slot numbers come from the position of a name inside `members` plus the
// total slot count of the base chain, so `members` must list only the interface's own members, in
// the order the IDL declares them.
struct Interface {
    // This is the key `find` matches on. It must be unique: `find` returns the first row with this
    // name, so a second row with the same name could never be reached.
    std::string_view name;
    std::string_view base;  // "IUnknown" (three slots) or another interface of this table
    // Kept as text, with the letter case the IDL uses. Upper-case and lower-case uuids both appear
    // in the table, so any code that compares against this text must not assume one case.
    std::string_view uuid;
    // Views one of the static name arrays declared above `interfaces`. Those arrays have static
    // storage, so the view stays valid in constant expressions. A bare `handler` array can back
    // several rows at once.
    Names members;
};

// This value works as the end of the chain. A row whose base equals it is a root, and the
// recursion in `slot_count` and `slot` stops there. IUnknown has no row of its own, so
// `find("IUnknown")` would throw.
inline constexpr std::string_view unknown = "IUnknown";
inline constexpr std::size_t unknown_slots = 3;  // QueryInterface, AddRef, Release

// The declared size of each array must match the number of names in it. std::array pads missing
// initializers with default string_views, and `slot_count` would still count them. Too many
// initializers fail to compile. Here the count gives slot_count("ICoreWebView2") = 3 + 58 = 61,
// with get_Settings at slot 3 and Navigate at slot 5.
inline constexpr std::array<std::string_view, 58> core_webview2{
    "get_Settings",
    "get_Source",
    "Navigate",
    "NavigateToString",
    "add_NavigationStarting",
    "remove_NavigationStarting",
    "add_ContentLoading",
    "remove_ContentLoading",
    "add_SourceChanged",
    "remove_SourceChanged",
    "add_HistoryChanged",
    "remove_HistoryChanged",
    "add_NavigationCompleted",
    "remove_NavigationCompleted",
    "add_FrameNavigationStarting",
    "remove_FrameNavigationStarting",
    "add_FrameNavigationCompleted",
    "remove_FrameNavigationCompleted",
    "add_ScriptDialogOpening",
    "remove_ScriptDialogOpening",
    "add_PermissionRequested",
    "remove_PermissionRequested",
    "add_ProcessFailed",
    "remove_ProcessFailed",
    "AddScriptToExecuteOnDocumentCreated",
    "RemoveScriptToExecuteOnDocumentCreated",
    "ExecuteScript",
    "CapturePreview",
    "Reload",
    "PostWebMessageAsJson",
    "PostWebMessageAsString",
    "add_WebMessageReceived",
    "remove_WebMessageReceived",
    "CallDevToolsProtocolMethod",
    "get_BrowserProcessId",
    "get_CanGoBack",
    "get_CanGoForward",
    "GoBack",
    "GoForward",
    "GetDevToolsProtocolEventReceiver",
    "Stop",
    "add_NewWindowRequested",
    "remove_NewWindowRequested",
    "add_DocumentTitleChanged",
    "remove_DocumentTitleChanged",
    "get_DocumentTitle",
    "AddHostObjectToScript",
    "RemoveHostObjectFromScript",
    "OpenDevToolsWindow",
    "add_ContainsFullScreenElementChanged",
    "remove_ContainsFullScreenElementChanged",
    "get_ContainsFullScreenElement",
    "add_WebResourceRequested",
    "remove_WebResourceRequested",
    "AddWebResourceRequestedFilter",
    "RemoveWebResourceRequestedFilter",
    "add_WindowCloseRequested",
    "remove_WindowCloseRequested"};

// The continuations between ICoreWebView2 and ICoreWebView2_19: their slots come before _19's.
inline constexpr std::array<std::string_view, 7> core_webview2_2{
    "add_WebResourceResponseReceived",
    "remove_WebResourceResponseReceived",
    "NavigateWithWebResourceRequest",
    "add_DOMContentLoaded",
    "remove_DOMContentLoaded",
    "get_CookieManager",
    "get_Environment"};
// Traced through `slot_count`, ICoreWebView2_2 ends at 61 + 7 = 68. So TrySuspend, the first name
// here, takes slot 68 and Resume takes slot 69.
inline constexpr std::array<std::string_view, 5> core_webview2_3{
    "TrySuspend", "Resume", "get_IsSuspended", "SetVirtualHostNameToFolderMapping",
    "ClearVirtualHostNameToFolderMapping"};
// Each step in the chain starts where the previous one ended. This interface's four names take
// slots 73 to 76, after ICoreWebView2_3 ends at 73.
inline constexpr std::array<std::string_view, 4> core_webview2_4{
    "add_FrameCreated", "remove_FrameCreated", "add_DownloadStarting", "remove_DownloadStarting"};
// Slots 77 and 78. Together with _3 and _4, this would be the end of ICoreWebView2_5's vtable.
inline constexpr std::array<std::string_view, 2> core_webview2_5{
    "add_ClientCertificateRequested", "remove_ClientCertificateRequested"};
// These single-name interfaces each add one slot: OpenTaskManagerWindow takes slot 79, and
// PrintToPdf on the next line takes slot 80.
inline constexpr std::array<std::string_view, 1> core_webview2_6{"OpenTaskManagerWindow"};
inline constexpr std::array<std::string_view, 1> core_webview2_7{"PrintToPdf"};
// Slots 81 to 87, so ICoreWebView2_8 totals 88 slots.
inline constexpr std::array<std::string_view, 7> core_webview2_8{
    "add_IsMutedChanged",
    "remove_IsMutedChanged",
    "get_IsMuted",
    "put_IsMuted",
    "add_IsDocumentPlayingAudioChanged",
    "remove_IsDocumentPlayingAudioChanged",
    "get_IsDocumentPlayingAudio"};
// Nine names, slots 88 to 96.
inline constexpr std::array<std::string_view, 9> core_webview2_9{
    "add_IsDefaultDownloadDialogOpenChanged",
    "remove_IsDefaultDownloadDialogOpenChanged",
    "get_IsDefaultDownloadDialogOpen",
    "OpenDefaultDownloadDialog",
    "CloseDefaultDownloadDialog",
    "get_DefaultDownloadDialogCornerAlignment",
    "put_DefaultDownloadDialogCornerAlignment",
    "get_DefaultDownloadDialogMargin",
    "put_DefaultDownloadDialogMargin"};
// Slots 97 and 98.
inline constexpr std::array<std::string_view, 2> core_webview2_10{
    "add_BasicAuthenticationRequested", "remove_BasicAuthenticationRequested"};
// Slots 99 to 101. CallDevToolsProtocolMethodForSession comes first, at 99.
inline constexpr std::array<std::string_view, 3> core_webview2_11{
    "CallDevToolsProtocolMethodForSession", "add_ContextMenuRequested",
    "remove_ContextMenuRequested"};
// Slots 102 to 104.
inline constexpr std::array<std::string_view, 3> core_webview2_12{
    "add_StatusBarTextChanged", "remove_StatusBarTextChanged", "get_StatusBarText"};
// The single name get_Profile takes slot 105.
inline constexpr std::array<std::string_view, 1> core_webview2_13{"get_Profile"};
// Slots 106 to 108.
inline constexpr std::array<std::string_view, 3> core_webview2_14{
    "add_ServerCertificateErrorDetected", "remove_ServerCertificateErrorDetected",
    "ClearServerCertificateErrorActions"};
// Slots 109 to 112.
inline constexpr std::array<std::string_view, 4> core_webview2_15{
    "add_FaviconChanged", "remove_FaviconChanged", "get_FaviconUri", "GetFavicon"};
// Slots 113 to 115.
inline constexpr std::array<std::string_view, 3> core_webview2_16{"Print", "ShowPrintUI",
                                                                  "PrintToPdfStream"};
// Slot 116.
inline constexpr std::array<std::string_view, 1> core_webview2_17{"PostSharedBufferToScript"};
// Slots 117 and 118.
inline constexpr std::array<std::string_view, 2> core_webview2_18{
    "add_LaunchingExternalUriScheme", "remove_LaunchingExternalUriScheme"};
// These last two names take slots 119 and 120, so slot_count("ICoreWebView2_19") comes out at 121.
inline constexpr std::array<std::string_view, 2> core_webview2_19{"get_MemoryUsageTargetLevel",
                                                                  "put_MemoryUsageTargetLevel"};

// A separate chain rooted at IUnknown, so its numbering starts again at 3. get_CoreWebView2, the
// last of the 23 names, takes slot 3 + 22 = 25.
inline constexpr std::array<std::string_view, 23> controller{"get_IsVisible",
                                                             "put_IsVisible",
                                                             "get_Bounds",
                                                             "put_Bounds",
                                                             "get_ZoomFactor",
                                                             "put_ZoomFactor",
                                                             "add_ZoomFactorChanged",
                                                             "remove_ZoomFactorChanged",
                                                             "SetBoundsAndZoomFactor",
                                                             "MoveFocus",
                                                             "add_MoveFocusRequested",
                                                             "remove_MoveFocusRequested",
                                                             "add_GotFocus",
                                                             "remove_GotFocus",
                                                             "add_LostFocus",
                                                             "remove_LostFocus",
                                                             "add_AcceleratorKeyPressed",
                                                             "remove_AcceleratorKeyPressed",
                                                             "get_ParentWindow",
                                                             "put_ParentWindow",
                                                             "NotifyParentWindowPositionChanged",
                                                             "Close",
                                                             "get_CoreWebView2"};
// Starts after the controller's 26 slots: get_DefaultBackgroundColor takes slot 26 and
// put_DefaultBackgroundColor takes slot 27.
inline constexpr std::array<std::string_view, 2> controller2{"get_DefaultBackgroundColor",
                                                             "put_DefaultBackgroundColor"};

// Rooted at IUnknown, so CreateCoreWebView2Controller takes slot 3 and
// remove_NewBrowserVersionAvailable takes slot 7.
inline constexpr std::array<std::string_view, 5> environment{
    "CreateCoreWebView2Controller", "CreateWebResourceResponse", "get_BrowserVersionString",
    "add_NewBrowserVersionAvailable", "remove_NewBrowserVersionAvailable"};
// Its own root with eight members, slots 3 to 10. No row extends it in this table.
inline constexpr std::array<std::string_view, 8> environment_options{
    "get_AdditionalBrowserArguments",
    "put_AdditionalBrowserArguments",
    "get_Language",
    "put_Language",
    "get_TargetCompatibleBrowserVersion",
    "put_TargetCompatibleBrowserVersion",
    "get_AllowSingleSignOnUsingOSPrimaryAccount",
    "put_AllowSingleSignOnUsingOSPrimaryAccount"};

// The base of the settings chain: 18 names give a total of 21 slots.
inline constexpr std::array<std::string_view, 18> settings{"get_IsScriptEnabled",
                                                           "put_IsScriptEnabled",
                                                           "get_IsWebMessageEnabled",
                                                           "put_IsWebMessageEnabled",
                                                           "get_AreDefaultScriptDialogsEnabled",
                                                           "put_AreDefaultScriptDialogsEnabled",
                                                           "get_IsStatusBarEnabled",
                                                           "put_IsStatusBarEnabled",
                                                           "get_AreDevToolsEnabled",
                                                           "put_AreDevToolsEnabled",
                                                           "get_AreDefaultContextMenusEnabled",
                                                           "put_AreDefaultContextMenusEnabled",
                                                           "get_AreHostObjectsAllowed",
                                                           "put_AreHostObjectsAllowed",
                                                           "get_IsZoomControlEnabled",
                                                           "put_IsZoomControlEnabled",
                                                           "get_IsBuiltInErrorPageEnabled",
                                                           "put_IsBuiltInErrorPageEnabled"};
// Slots 21 and 22. The next levels follow the same way: settings3 takes 23 and 24, settings4 takes
// 25 to 28, settings5 takes 29 and 30, and settings6 takes 31 and 32.
inline constexpr std::array<std::string_view, 2> settings2{"get_UserAgent", "put_UserAgent"};
inline constexpr std::array<std::string_view, 2> settings3{"get_AreBrowserAcceleratorKeysEnabled",
                                                           "put_AreBrowserAcceleratorKeysEnabled"};
inline constexpr std::array<std::string_view, 4> settings4{
    "get_IsPasswordAutosaveEnabled", "put_IsPasswordAutosaveEnabled",
    "get_IsGeneralAutofillEnabled", "put_IsGeneralAutofillEnabled"};
inline constexpr std::array<std::string_view, 2> settings5{"get_IsPinchZoomEnabled",
                                                           "put_IsPinchZoomEnabled"};
inline constexpr std::array<std::string_view, 2> settings6{"get_IsSwipeNavigationEnabled",
                                                           "put_IsSwipeNavigationEnabled"};

// Names such as get_Uri appear in several arrays. They never clash, because `slot` only searches
// the rows on the chain of the interface it is asked about.
inline constexpr std::array<std::string_view, 7> navigation_starting_args{
    "get_Uri",    "get_IsUserInitiated", "get_IsRedirected", "get_RequestHeaders",
    "get_Cancel", "put_Cancel",          "get_NavigationId"};
inline constexpr std::array<std::string_view, 8> new_window_requested_args{
    "get_Uri",     "put_NewWindow",       "get_NewWindow", "put_Handled",
    "get_Handled", "get_IsUserInitiated", "GetDeferral",   "get_WindowFeatures"};
inline constexpr std::array<std::string_view, 5> web_resource_requested_args{
    "get_Request", "get_Response", "put_Response", "GetDeferral", "get_ResourceContext"};
inline constexpr std::array<std::string_view, 7> web_resource_request{
    "get_Uri", "put_Uri", "get_Method", "put_Method", "get_Content", "put_Content", "get_Headers"};
inline constexpr std::array<std::string_view, 7> web_resource_response{
    "get_Content",    "put_Content",      "get_Headers",     "get_StatusCode",
    "put_StatusCode", "get_ReasonPhrase", "put_ReasonPhrase"};
// The same names can sit at different positions in different interfaces. Here GetHeader takes slot
// 3, while in http_response_headers below it is the third name and takes slot 5.
inline constexpr std::array<std::string_view, 6> http_request_headers{
    "GetHeader", "GetHeaders", "Contains", "SetHeader", "RemoveHeader", "GetIterator"};
inline constexpr std::array<std::string_view, 5> http_response_headers{
    "AppendHeader", "Contains", "GetHeader", "GetHeaders", "GetIterator"};
inline constexpr std::array<std::string_view, 3> http_headers_iterator{
    "GetCurrentHeader", "get_HasCurrentHeader", "MoveNext"};
// Complete is the only member, so it takes slot 3.
inline constexpr std::array<std::string_view, 1> deferral{"Complete"};
inline constexpr std::array<std::string_view, 3> web_message_received_args{
    "get_Source", "get_WebMessageAsJson", "TryGetWebMessageAsString"};
// Extends web_message_received_args, which has three members. get_AdditionalObjects therefore
// takes slot 3 + 3 = 6.
inline constexpr std::array<std::string_view, 1> web_message_received_args2{
    "get_AdditionalObjects"};
inline constexpr std::array<std::string_view, 2> object_collection_view{"get_Count",
                                                                        "GetValueAtIndex"};
inline constexpr std::array<std::string_view, 1> file{"get_Path"};
inline constexpr std::array<std::string_view, 1> process_failed_args{"get_ProcessFailedKind"};
// Shared by all nine handler rows. Each handler interface has only Invoke, at slot 3. The rows
// differ only in their names and uuids.
inline constexpr std::array<std::string_view, 1> handler{"Invoke"};

// The order of the rows has no effect on slot numbers, because `find` searches by name. However,
// every base named in a row must have its own row. Also, no chain of bases may loop back on
// itself, or the recursion would never reach IUnknown and the constant evaluation would fail.
inline constexpr std::array<Interface, 52> interfaces{{
    {"ICoreWebView2", unknown, "76eceacb-0462-4d94-ac83-423a6793775e", core_webview2},
    {"ICoreWebView2_2", "ICoreWebView2", "9E8F0CF8-E670-4B5E-B2BC-73E061E3184C", core_webview2_2},
    {"ICoreWebView2_3", "ICoreWebView2_2", "A0D6DF20-3B92-416D-AA0C-437A9C727857", core_webview2_3},
    {"ICoreWebView2_4", "ICoreWebView2_3", "20d02d59-6df2-42dc-bd06-f98a694b1302", core_webview2_4},
    {"ICoreWebView2_5", "ICoreWebView2_4", "bedb11b8-d63c-11eb-b8bc-0242ac130003", core_webview2_5},
    {"ICoreWebView2_6", "ICoreWebView2_5", "499aadac-d92c-4589-8a75-111bfc167795", core_webview2_6},
    {"ICoreWebView2_7", "ICoreWebView2_6", "79c24d83-09a3-45ae-9418-487f32a58740", core_webview2_7},
    {"ICoreWebView2_8", "ICoreWebView2_7", "E9632730-6E1E-43AB-B7B8-7B2C9E62E094", core_webview2_8},
    {"ICoreWebView2_9", "ICoreWebView2_8", "4d7b2eab-9fdc-468d-b998-a9260b5ed651", core_webview2_9},
    {"ICoreWebView2_10", "ICoreWebView2_9", "b1690564-6f5a-4983-8e48-31d1143fecdb",
     core_webview2_10},
    {"ICoreWebView2_11", "ICoreWebView2_10", "0be78e56-c193-4051-b943-23b460c08bdb",
     core_webview2_11},
    {"ICoreWebView2_12", "ICoreWebView2_11", "35D69927-BCFA-4566-9349-6B3E0D154CAC",
     core_webview2_12},
    {"ICoreWebView2_13", "ICoreWebView2_12", "f75f09a8-667e-4983-88d6-c8773f315e84",
     core_webview2_13},
    {"ICoreWebView2_14", "ICoreWebView2_13", "6daa4f10-4a90-4753-8898-77c5df534165",
     core_webview2_14},
    {"ICoreWebView2_15", "ICoreWebView2_14", "517B2D1D-7DAE-4A66-A4F4-10352FFB9518",
     core_webview2_15},
    {"ICoreWebView2_16", "ICoreWebView2_15", "0EB34DC9-9F91-41E1-8639-95CD5943906B",
     core_webview2_16},
    {"ICoreWebView2_17", "ICoreWebView2_16", "702e75d4-fd44-434d-9d70-1a68a6b1192a",
     core_webview2_17},
    {"ICoreWebView2_18", "ICoreWebView2_17", "7a626017-28be-49b2-b865-3ba2b3522d90",
     core_webview2_18},
    {"ICoreWebView2_19", "ICoreWebView2_18", "6921f954-79b0-437f-a997-c85811897c68",
     core_webview2_19},
    {"ICoreWebView2Controller", unknown, "4d00c0d1-9434-4eb6-8078-8697a560334f", controller},
    {"ICoreWebView2Controller2", "ICoreWebView2Controller", "c979903e-d4ca-4228-92eb-47ee3fa96eab",
     controller2},
    {"ICoreWebView2Environment", unknown, "b96d755e-0319-4e92-a296-23436f46a1fc", environment},
    {"ICoreWebView2EnvironmentOptions", unknown, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5",
     environment_options},
    {"ICoreWebView2Settings", unknown, "e562e4f0-d7fa-43ac-8d71-c05150499f00", settings},
    {"ICoreWebView2Settings2", "ICoreWebView2Settings", "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a",
     settings2},
    {"ICoreWebView2Settings3", "ICoreWebView2Settings2", "fdb5ab74-af33-4854-84f0-0a631deb5eba",
     settings3},
    {"ICoreWebView2Settings4", "ICoreWebView2Settings3", "cb56846c-4168-4d53-b04f-03b6d6796ff2",
     settings4},
    {"ICoreWebView2Settings5", "ICoreWebView2Settings4", "183e7052-1d03-43a0-ab99-98e043b66b39",
     settings5},
    {"ICoreWebView2Settings6", "ICoreWebView2Settings5", "11cb3acd-9bc8-43b8-83bf-f40753714f87",
     settings6},
    {"ICoreWebView2NavigationStartingEventArgs", unknown, "5b495469-e119-438a-9b18-7604f25f2e49",
     navigation_starting_args},
    {"ICoreWebView2NewWindowRequestedEventArgs", unknown, "34acb11c-fc37-4418-9132-f9c21d1eafb9",
     new_window_requested_args},
    {"ICoreWebView2WebResourceRequestedEventArgs", unknown, "453e667f-12c7-49d4-be6d-ddbe7956f57a",
     web_resource_requested_args},
    {"ICoreWebView2WebResourceRequest", unknown, "97055cd4-512c-4264-8b5f-e3f446cea6a5",
     web_resource_request},
    {"ICoreWebView2WebResourceResponse", unknown, "aafcc94f-fa27-48fd-97df-830ef75aaec9",
     web_resource_response},
    {"ICoreWebView2HttpRequestHeaders", unknown, "e86cac0e-5523-465c-b536-8fb9fc8c8c60",
     http_request_headers},
    {"ICoreWebView2HttpResponseHeaders", unknown, "03c5ff5a-9b45-4a88-881c-89a9f328619c",
     http_response_headers},
    {"ICoreWebView2HttpHeadersCollectionIterator", unknown, "0702fc30-f43b-47bb-ab52-a42cb552ad9f",
     http_headers_iterator},
    {"ICoreWebView2Deferral", unknown, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0", deferral},
    {"ICoreWebView2WebMessageReceivedEventArgs", unknown, "0f99a40c-e962-4207-9e92-e3d542eff849",
     web_message_received_args},
    {"ICoreWebView2WebMessageReceivedEventArgs2", "ICoreWebView2WebMessageReceivedEventArgs",
     "06fc7ab7-c90c-4297-9389-33ca01cf6d5e", web_message_received_args2},
    {"ICoreWebView2ObjectCollectionView", unknown, "0f36fd87-4f69-4415-98da-888f89fb9a33",
     object_collection_view},
    {"ICoreWebView2File", unknown, "f2c19559-6bc1-4583-a757-90021be9afec", file},
    {"ICoreWebView2ProcessFailedEventArgs", unknown, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca",
     process_failed_args},
    {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", unknown,
     "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d", handler},
    {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", unknown,
     "6c4819f3-c9b7-4260-8127-c9f5bde7f68c", handler},
    {"ICoreWebView2NavigationStartingEventHandler", unknown, "9adbe429-f36d-432b-9ddc-f8881fbd76e3",
     handler},
    {"ICoreWebView2NewWindowRequestedEventHandler", unknown, "d4c185fe-c81c-4989-97af-2d3fa7ab5651",
     handler},
    {"ICoreWebView2WebResourceRequestedEventHandler", unknown,
     "ab00b74c-15f1-4646-80e8-e76341d25d71", handler},
    {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", unknown,
     "b99369f3-9b11-47b5-bc6f-8e7895fcea17", handler},
    {"ICoreWebView2ExecuteScriptCompletedHandler", unknown, "49511172-cc67-4bca-9923-137112f4c4cc",
     handler},
    {"ICoreWebView2WebMessageReceivedEventHandler", unknown, "57213f19-00e6-49fa-8e07-898ea01ecbd2",
     handler},
    {"ICoreWebView2ProcessFailedEventHandler", unknown, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1",
     handler},
}};

// Does a linear search and returns a reference into the static constexpr array, which can be used
// inside other constant expressions. When a constant evaluation reaches the throw, the expression
// is not constant, so a name missing from the table is reported as a compile error.
constexpr const Interface& find(std::string_view name) {
    for (const Interface& entry : interfaces) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw "an interface missing from the table";  // only ever evaluated at compile time
}

// Slots the interface and its bases take, IUnknown's three included.
constexpr std::size_t slot_count(std::string_view name) {
    // The recursion is as deep as the base chain. For ICoreWebView2_19 it goes down 18 levels to
    // ICoreWebView2 before it stops at IUnknown.
    const Interface& entry = find(name);
    // For example, slot_count("ICoreWebView2_2") = slot_count("ICoreWebView2") + 7 = (3 + 58) + 7
    // = 68.
    const std::size_t base = entry.base == unknown ? unknown_slots : slot_count(entry.base);
    return base + entry.members.size();
}

// The vtable slot of `member`, declared by `name` itself or by one of its bases.
constexpr std::size_t slot(std::string_view name, std::string_view member) {
    // This function and `slot_count` share `find`, so both fail to compile on the same unknown
    // names.
    const Interface& entry = find(name);
    // This is the first slot that belongs to this interface's own members, the same base value
    // `slot_count` adds.
    const std::size_t base = entry.base == unknown ? unknown_slots : slot_count(entry.base);
    for (std::size_t i = 0; i < entry.members.size(); ++i) {
        // Own members are searched before the base. If a derived interface repeated a base
        // member's name, the derived position would be returned.
        if (entry.members[i] == member) {
            // For example, slot("ICoreWebView2_3", "Resume") finds index 1 over a base of 68 and
            // returns 69.
            return base + i;
        }
    }
    // Reaching a root without a match means the member is on no level of the chain, so the
    // constant evaluation fails here.
    if (entry.base == unknown) {
        throw "a member missing from the table";
    }
    // The search falls through to the base chain. For example, slot("ICoreWebView2_19",
    // "Navigate") passes down 18 levels to ICoreWebView2 and returns 3 + 2 = 5. Each level
    // recomputes its base's slot count, so the work grows with the square of the chain depth, but
    // only while compiling.
    return slot(entry.base, member);
}

}  // namespace nurvo::webview::win::idl
