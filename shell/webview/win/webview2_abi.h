/*
 * Describes the WebView2 COM objects this program touches as plain C structs, each holding one
 * pointer to a table of function pointers. A call goes through that table with the object itself
 * as the first argument, as in `view->vtbl->navigate(view, uri)`. Named members sit at the same
 * index as in the real interface because `void*` gap arrays fill the slots in between. The
 * static_asserts at the end check three things against the tables in webview2_idl.h: each named
 * member's slot index, each table's total length, and each interface id, parsed from its text form
 * by `same_iid`.
 */
#pragma once
// The WebView2 COM interfaces as C-style vtables: only the members this program calls or
// implements are named, the slots between them are unnamed padding. mingw-w64 ships no WebView2
// headers, so every named slot and every interface id below is checked at compile time against
// the published declaration order in webview2_idl.h.
//
// One struct may stand for several versions of an interface (Settings for Settings to
// Settings6): a pointer obtained by QueryInterface for a version is only ever used for the
// slots that version has.

#include <windows.h>

#include <objidl.h>

#include <cstddef>
#include <cstdint>

#include "shell/webview/win/webview2_idl.h"

namespace nurvo::webview::win::abi {

// EventRegistrationToken.
struct EventToken {
    // Filled in by the `add_*` registration slots through an out pointer, and handed back by value
    // to the matching `remove_*` slot.
    std::int64_t value = 0;
};

// COREWEBVIEW2_COLOR, passed by value.
struct ViewColour {
    // The field order is alpha, red, green, blue, and the layout is passed by value to
    // `put_default_background_color`, so the order matters.
    BYTE a;
    BYTE r;
    BYTE g;
    BYTE b;
};
// Holds the four bytes to exactly four, with no padding, so passing by value matches the layout
// WebView2 expects.
static_assert(sizeof(ViewColour) == 4);

// [v1_enum] values are 32-bit.
using MemoryUsageTargetLevel = std::int32_t;
// The two levels written through `put_memory_usage_target_level`.
inline constexpr MemoryUsageTargetLevel memory_usage_normal = 0;
inline constexpr MemoryUsageTargetLevel memory_usage_low = 1;
using WebResourceContext = std::int32_t;
// The filter context given to `add_web_resource_requested_filter`; zero selects every resource
// kind.
inline constexpr WebResourceContext web_resource_context_all = 0;
using ProcessFailedKind = std::int32_t;  // COREWEBVIEW2_PROCESS_FAILED_KIND

// Expands to IUnknown's three slots in their fixed order, each taking the object as `Self*`. Every
// table below starts with it, which places the first own member at slot 3.
#define NURVO_COM_UNKNOWN(Self)                                         \
    HRESULT(STDMETHODCALLTYPE* query_interface)(Self*, REFIID, void**); \
    ULONG(STDMETHODCALLTYPE* add_ref)(Self*);                           \
    ULONG(STDMETHODCALLTYPE* release)(Self*)

// These are declared ahead so that tables and handler signatures can point at interfaces defined
// later in the file.
struct CoreWebView2;
struct CoreWebView2Vtbl;
struct CoreWebView2_19;
struct Controller;
struct Environment;
struct EnvironmentOptions;
struct Settings;
struct NavigationStartingArgs;
struct NewWindowRequestedArgs;
struct WebResourceRequestedArgs;
struct WebResourceRequest;
struct WebResourceResponse;
struct HttpRequestHeaders;
struct HttpResponseHeaders;
struct HttpHeadersIterator;
struct Deferral;
struct WebMessageReceivedArgs;
struct ObjectCollectionView;
struct File;
struct ProcessFailedArgs;

// Every handler interface: IUnknown and Invoke.
template <class Self, class... Args>
struct HandlerVtbl {
    // Every handler table has the same shape, whatever `Args` holds: slots 0 to 2 for IUnknown,
    // then `invoke` at slot 3. Only the pointer types differ between handlers, never the layout.
    NURVO_COM_UNKNOWN(Self);
    HRESULT(STDMETHODCALLTYPE* invoke)(Self*, Args...);
};

struct EnvironmentCompletedHandler {
    // A completion handler receives the creation's HRESULT first and then the created object.
    const HandlerVtbl<EnvironmentCompletedHandler, HRESULT, Environment*>* vtbl;
};
struct ControllerCompletedHandler {
    const HandlerVtbl<ControllerCompletedHandler, HRESULT, Controller*>* vtbl;
};
struct NavigationStartingHandler {
    // An event handler receives the sending CoreWebView2 first and then that event's argument
    // object.
    const HandlerVtbl<NavigationStartingHandler, CoreWebView2*, NavigationStartingArgs*>* vtbl;
};
struct NewWindowRequestedHandler {
    const HandlerVtbl<NewWindowRequestedHandler, CoreWebView2*, NewWindowRequestedArgs*>* vtbl;
};
struct WebResourceRequestedHandler {
    const HandlerVtbl<WebResourceRequestedHandler, CoreWebView2*, WebResourceRequestedArgs*>* vtbl;
};
struct AddScriptCompletedHandler {
    // The string result arrives together with the HRESULT of the script call.
    const HandlerVtbl<AddScriptCompletedHandler, HRESULT, LPCWSTR>* vtbl;
};
struct ExecuteScriptCompletedHandler {
    const HandlerVtbl<ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>* vtbl;
};
struct WebMessageReceivedHandler {
    const HandlerVtbl<WebMessageReceivedHandler, CoreWebView2*, WebMessageReceivedArgs*>* vtbl;
};
struct ProcessFailedHandler {
    const HandlerVtbl<ProcessFailedHandler, CoreWebView2*, ProcessFailedArgs*>* vtbl;
};

// Only the named members are callable; each gap counts the unnamed slots skipped. A worked layout:
// get_settings is at 3, navigate at 5, add_navigation_starting at 7, and the 16-slot gap3 covers 9
// to 24, which puts add_process_failed at 25. Counting on, execute_script lands at 29, reload at
// 31 and add_web_resource_requested_filter at 57. gap8 then ends the table at 61 slots.
struct CoreWebView2Vtbl {
    NURVO_COM_UNKNOWN(CoreWebView2);
    HRESULT(STDMETHODCALLTYPE* get_settings)(CoreWebView2*, Settings**);
    void* gap1[1];
    HRESULT(STDMETHODCALLTYPE* navigate)(CoreWebView2*, LPCWSTR);
    void* gap2[1];
    HRESULT(STDMETHODCALLTYPE* add_navigation_starting)
    (CoreWebView2*, NavigationStartingHandler*, EventToken*);
    HRESULT(STDMETHODCALLTYPE* remove_navigation_starting)(CoreWebView2*, EventToken);
    void* gap3[16];
    HRESULT(STDMETHODCALLTYPE* add_process_failed)
    (CoreWebView2*, ProcessFailedHandler*, EventToken*);
    void* gap3b[1];
    HRESULT(STDMETHODCALLTYPE* add_script_to_execute_on_document_created)
    (CoreWebView2*, LPCWSTR, AddScriptCompletedHandler*);
    void* gap4[1];
    HRESULT(STDMETHODCALLTYPE* execute_script)
    (CoreWebView2*, LPCWSTR, ExecuteScriptCompletedHandler*);
    void* gap5[1];
    HRESULT(STDMETHODCALLTYPE* reload)(CoreWebView2*);
    void* gap5b[2];
    HRESULT(STDMETHODCALLTYPE* add_web_message_received)
    (CoreWebView2*, WebMessageReceivedHandler*, EventToken*);
    void* gap6[9];
    HRESULT(STDMETHODCALLTYPE* add_new_window_requested)
    (CoreWebView2*, NewWindowRequestedHandler*, EventToken*);
    HRESULT(STDMETHODCALLTYPE* remove_new_window_requested)(CoreWebView2*, EventToken);
    void* gap7[9];
    HRESULT(STDMETHODCALLTYPE* add_web_resource_requested)
    (CoreWebView2*, WebResourceRequestedHandler*, EventToken*);
    HRESULT(STDMETHODCALLTYPE* remove_web_resource_requested)(CoreWebView2*, EventToken);
    HRESULT(STDMETHODCALLTYPE* add_web_resource_requested_filter)
    (CoreWebView2*, LPCWSTR, WebResourceContext);
    void* gap8[3];
};
struct CoreWebView2 {
    const CoreWebView2Vtbl* vtbl;
};

// One flat table for the whole chain up to version 19. The three IUnknown slots plus the 116-slot
// gap put get_memory_usage_target_level at 119 and put_memory_usage_target_level at 120. Only a
// pointer obtained by QueryInterface with iid_core_webview2_19 may use these two slots.
struct CoreWebView2_19Vtbl {
    NURVO_COM_UNKNOWN(CoreWebView2_19);
    void* gap1[116];
    HRESULT(STDMETHODCALLTYPE* get_memory_usage_target_level)
    (CoreWebView2_19*, MemoryUsageTargetLevel*);
    HRESULT(STDMETHODCALLTYPE* put_memory_usage_target_level)
    (CoreWebView2_19*, MemoryUsageTargetLevel);
};
struct CoreWebView2_19 {
    const CoreWebView2_19Vtbl* vtbl;
};

// ICoreWebView2Controller and ICoreWebView2Controller2.
struct ControllerVtbl {
    // Layout: put_is_visible is at 4, put_bounds at 6, then 16 skipped slots. After them come
    // notify_parent_window_position_changed at 23, close at 24 and get_core_webview2 at 25.
    // put_default_background_color at 27 is a version-2 slot, so it is reached only through a
    // pointer queried with iid_controller2.
    NURVO_COM_UNKNOWN(Controller);
    void* gap1[1];
    HRESULT(STDMETHODCALLTYPE* put_is_visible)(Controller*, BOOL);
    void* gap2[1];
    // The bounds travel by value as a whole RECT, not by pointer.
    HRESULT(STDMETHODCALLTYPE* put_bounds)(Controller*, RECT);
    void* gap3[16];
    HRESULT(STDMETHODCALLTYPE* notify_parent_window_position_changed)(Controller*);
    HRESULT(STDMETHODCALLTYPE* close)(Controller*);
    HRESULT(STDMETHODCALLTYPE* get_core_webview2)(Controller*, CoreWebView2**);
    void* gap4[1];
    HRESULT(STDMETHODCALLTYPE* put_default_background_color)(Controller*, ViewColour);
};
struct Controller {
    const ControllerVtbl* vtbl;
};

struct EnvironmentVtbl {
    NURVO_COM_UNKNOWN(Environment);
    // Slot 3 creates a controller inside the given parent window and reports it later through the
    // completion handler. Slot 4 builds a response from a stream, an integer status, two strings
    // and an out pointer. Three padding slots close the table at 8.
    HRESULT(STDMETHODCALLTYPE* create_controller)(Environment*, HWND, ControllerCompletedHandler*);
    HRESULT(STDMETHODCALLTYPE* create_web_resource_response)
    (Environment*, IStream*, int, LPCWSTR, LPCWSTR, WebResourceResponse**);
    void* gap1[3];
};
struct Environment {
    const EnvironmentVtbl* vtbl;
};

// Ours to implement: every member is named.
struct EnvironmentOptionsVtbl {
    // Each of the eight accessors is named, with no gaps, because this program supplies every
    // function pointer itself. The table spans 11 slots, and a missing entry would be a null call
    // target.
    NURVO_COM_UNKNOWN(EnvironmentOptions);
    HRESULT(STDMETHODCALLTYPE* get_additional_browser_arguments)(EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_additional_browser_arguments)(EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_language)(EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_language)(EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_target_compatible_browser_version)(EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_target_compatible_browser_version)(EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_allow_single_sign_on)(EnvironmentOptions*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* put_allow_single_sign_on)(EnvironmentOptions*, BOOL);
};
struct EnvironmentOptions {
    const EnvironmentOptionsVtbl* vtbl;
};

// ICoreWebView2Settings to ICoreWebView2Settings6.
struct SettingsVtbl {
    // The first named slot is 10, after the 7 skipped. Counting on, put_are_dev_tools_enabled is
    // 12, zoom control 18, accelerator keys 24, password autosave 26, general autofill 28, pinch
    // zoom 30 and swipe navigation 32. Slots from 24 upward belong to Settings3 through Settings6,
    // so each needs a pointer queried with that version's id.
    NURVO_COM_UNKNOWN(Settings);
    void* gap1[7];
    HRESULT(STDMETHODCALLTYPE* put_is_status_bar_enabled)(Settings*, BOOL);
    void* gap2[1];
    HRESULT(STDMETHODCALLTYPE* put_are_dev_tools_enabled)(Settings*, BOOL);
    void* gap3[5];
    HRESULT(STDMETHODCALLTYPE* put_is_zoom_control_enabled)(Settings*, BOOL);
    void* gap4[5];
    HRESULT(STDMETHODCALLTYPE* put_are_browser_accelerator_keys_enabled)(Settings*, BOOL);
    void* gap5[1];
    HRESULT(STDMETHODCALLTYPE* put_is_password_autosave_enabled)(Settings*, BOOL);
    void* gap6[1];
    HRESULT(STDMETHODCALLTYPE* put_is_general_autofill_enabled)(Settings*, BOOL);
    void* gap7[1];
    HRESULT(STDMETHODCALLTYPE* put_is_pinch_zoom_enabled)(Settings*, BOOL);
    void* gap8[1];
    HRESULT(STDMETHODCALLTYPE* put_is_swipe_navigation_enabled)(Settings*, BOOL);
};
struct Settings {
    const SettingsVtbl* vtbl;
};

struct NavigationStartingArgsVtbl {
    // get_uri is at 3 and put_cancel at 8; the table is 10 slots in all.
    NURVO_COM_UNKNOWN(NavigationStartingArgs);
    HRESULT(STDMETHODCALLTYPE* get_uri)(NavigationStartingArgs*, LPWSTR*);
    void* gap1[4];
    HRESULT(STDMETHODCALLTYPE* put_cancel)(NavigationStartingArgs*, BOOL);
    void* gap2[1];
};
struct NavigationStartingArgs {
    const NavigationStartingArgsVtbl* vtbl;
};

struct NewWindowRequestedArgsVtbl {
    // get_uri is at 3 and put_handled at 6; four trailing slots end the table at 11.
    NURVO_COM_UNKNOWN(NewWindowRequestedArgs);
    HRESULT(STDMETHODCALLTYPE* get_uri)(NewWindowRequestedArgs*, LPWSTR*);
    void* gap1[2];
    HRESULT(STDMETHODCALLTYPE* put_handled)(NewWindowRequestedArgs*, BOOL);
    void* gap2[4];
};
struct NewWindowRequestedArgs {
    const NewWindowRequestedArgsVtbl* vtbl;
};

struct WebResourceRequestedArgsVtbl {
    // get_request is at 3, put_response at 5 and get_deferral at 6, closing at 8. A deferral lets
    // the response be set after the handler has returned, and calling `complete` on it ends the
    // wait.
    NURVO_COM_UNKNOWN(WebResourceRequestedArgs);
    HRESULT(STDMETHODCALLTYPE* get_request)(WebResourceRequestedArgs*, WebResourceRequest**);
    void* gap1[1];
    HRESULT(STDMETHODCALLTYPE* put_response)(WebResourceRequestedArgs*, WebResourceResponse*);
    HRESULT(STDMETHODCALLTYPE* get_deferral)(WebResourceRequestedArgs*, Deferral**);
    void* gap2[1];
};
struct WebResourceRequestedArgs {
    const WebResourceRequestedArgsVtbl* vtbl;
};

struct WebResourceRequestVtbl {
    // Alternate slots are skipped: uri at 3, method at 5, content stream at 7 and headers at 9,
    // for 10 slots in all.
    NURVO_COM_UNKNOWN(WebResourceRequest);
    HRESULT(STDMETHODCALLTYPE* get_uri)(WebResourceRequest*, LPWSTR*);
    void* gap1[1];
    HRESULT(STDMETHODCALLTYPE* get_method)(WebResourceRequest*, LPWSTR*);
    void* gap2[1];
    HRESULT(STDMETHODCALLTYPE* get_content)(WebResourceRequest*, IStream**);
    void* gap3[1];
    HRESULT(STDMETHODCALLTYPE* get_headers)(WebResourceRequest*, HttpRequestHeaders**);
};
struct WebResourceRequest {
    const WebResourceRequestVtbl* vtbl;
};

struct WebResourceResponseVtbl {
    // No member is named; the response is only created through the environment and handed to
    // put_response. Its table is therefore only IUnknown plus seven slots.
    NURVO_COM_UNKNOWN(WebResourceResponse);
    void* gap1[7];
};
struct WebResourceResponse {
    const WebResourceResponseVtbl* vtbl;
};

struct HttpRequestHeadersVtbl {
    // get_iterator is the ninth and last slot, at index 8.
    NURVO_COM_UNKNOWN(HttpRequestHeaders);
    void* gap1[5];
    HRESULT(STDMETHODCALLTYPE* get_iterator)(HttpRequestHeaders*, HttpHeadersIterator**);
};
struct HttpRequestHeaders {
    const HttpRequestHeadersVtbl* vtbl;
};

struct HttpHeadersIteratorVtbl {
    // Three consecutive slots at 3, 4 and 5. get_has_current_header tells whether
    // get_current_header may be read, and move_next advances and reports through its BOOL out
    // whether another header follows.
    NURVO_COM_UNKNOWN(HttpHeadersIterator);
    HRESULT(STDMETHODCALLTYPE* get_current_header)(HttpHeadersIterator*, LPWSTR*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* get_has_current_header)(HttpHeadersIterator*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* move_next)(HttpHeadersIterator*, BOOL*);
};
struct HttpHeadersIterator {
    const HttpHeadersIteratorVtbl* vtbl;
};

struct DeferralVtbl {
    // complete is the only own slot, at index 3.
    NURVO_COM_UNKNOWN(Deferral);
    HRESULT(STDMETHODCALLTYPE* complete)(Deferral*);
};
struct Deferral {
    const DeferralVtbl* vtbl;
};

// ICoreWebView2WebMessageReceivedEventArgs and its continuation
// ICoreWebView2WebMessageReceivedEventArgs2.
struct WebMessageReceivedArgsVtbl {
    // get_source is at 3 and the JSON text at 4. get_additional_objects at 6 is a version-2 slot,
    // reached only through a pointer queried with iid_web_message_received_args2.
    NURVO_COM_UNKNOWN(WebMessageReceivedArgs);
    HRESULT(STDMETHODCALLTYPE* get_source)(WebMessageReceivedArgs*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* get_web_message_as_json)(WebMessageReceivedArgs*, LPWSTR*);
    void* gap1[1];
    HRESULT(STDMETHODCALLTYPE* get_additional_objects)
    (WebMessageReceivedArgs*, ObjectCollectionView**);
};
struct WebMessageReceivedArgs {
    const WebMessageReceivedArgsVtbl* vtbl;
};

struct ObjectCollectionViewVtbl {
    // The count bounds the index: valid indices run from 0 to count minus one. Each element comes
    // back as a plain IUnknown that must be queried for the interface wanted.
    NURVO_COM_UNKNOWN(ObjectCollectionView);
    HRESULT(STDMETHODCALLTYPE* get_count)(ObjectCollectionView*, UINT32*);
    HRESULT(STDMETHODCALLTYPE* get_value_at_index)(ObjectCollectionView*, UINT32, IUnknown**);
};
struct ObjectCollectionView {
    const ObjectCollectionViewVtbl* vtbl;
};

struct FileVtbl {
    // A single own slot, at index 3, that yields the file's path.
    NURVO_COM_UNKNOWN(File);
    HRESULT(STDMETHODCALLTYPE* get_path)(File*, LPWSTR*);
};
struct File {
    const FileVtbl* vtbl;
};

struct ProcessFailedArgsVtbl {
    // Reports through its out pointer which kind of process failed, as the 32-bit enum value.
    NURVO_COM_UNKNOWN(ProcessFailedArgs);
    HRESULT(STDMETHODCALLTYPE* get_process_failed_kind)(ProcessFailedArgs*, ProcessFailedKind*);
};
struct ProcessFailedArgs {
    const ProcessFailedArgsVtbl* vtbl;
};

#undef NURVO_COM_UNKNOWN

// WebView2Loader.dll's export.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder,
                                                              PCWSTR user_data_folder,
                                                              EnvironmentOptions* options,
                                                              EnvironmentCompletedHandler* done);

// Interface ids.
inline constexpr GUID iid_core_webview2{
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// The id to query a CoreWebView2 with to reach the memory-level slots of CoreWebView2_19.
inline constexpr GUID iid_core_webview2_19{
    0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}};
inline constexpr GUID iid_controller{
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// The id that makes the version-2 slot put_default_background_color reachable on a controller.
inline constexpr GUID iid_controller2{
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID iid_environment{
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID iid_environment_options{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr GUID iid_settings{
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// There is one id per settings version; each one gates only the slots its version adds.
inline constexpr GUID iid_settings3{
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID iid_settings4{
    0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
inline constexpr GUID iid_settings5{
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID iid_settings6{
    0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
// These are the ids of the handler interfaces this program implements.
inline constexpr GUID iid_environment_completed_handler{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID iid_controller_completed_handler{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID iid_navigation_starting_handler{
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID iid_new_window_requested_handler{
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID iid_web_resource_requested_handler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID iid_add_script_completed_handler{
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID iid_execute_script_completed_handler{
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID iid_process_failed_handler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID iid_web_message_received_handler{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// The id that makes get_additional_objects reachable on message arguments.
inline constexpr GUID iid_web_message_received_args2{
    0x06fc7ab7, 0xc90c, 0x4297, {0x93, 0x89, 0x33, 0xca, 0x01, 0xcf, 0x6d, 0x5e}};
// The id to query a collection element with before reading its path.
inline constexpr GUID iid_file{
    0xf2c19559, 0x6bc1, 0x4583, {0xa7, 0x57, 0x90, 0x02, 0x1b, 0xe9, 0xaf, 0xec}};

// The IDL's text form of an interface id, read at compile time.
constexpr unsigned hex_digit(char c) {
    // Maps one character to a value from 0 to 15, accepting either case: 'c' and 'C' both give 12.
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    // When reached during constant evaluation, the throw makes the expression non-constant, so a
    // bad character fails the build.
    throw "not a hexadecimal digit";
}
constexpr unsigned long long hex_field(std::string_view text, std::size_t at, std::size_t digits) {
    // Reads `digits` characters starting at `at`, with the most significant first. For example,
    // "2f" gives 2*16+15 = 47.
    unsigned long long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        value = value * 16 + hex_digit(text[at + i]);
    }
    return value;
}
constexpr bool same_iid(const GUID& iid, std::string_view idl_uuid) {
    // The text form is 8-4-4-4-12 hex digits with hyphens at 8, 13, 18 and 23. The length test
    // comes first, so the later reads stay within 36 characters. Data1 comes from 0 to 7, Data2
    // from 9 to 12 and Data3 from 14 to 17.
    if (idl_uuid.size() != 36 || iid.Data1 != hex_field(idl_uuid, 0, 8) ||
        iid.Data2 != hex_field(idl_uuid, 9, 4) || iid.Data3 != hex_field(idl_uuid, 14, 4)) {
        return false;
    }
    // These are the eight bytes of Data4: two from the fourth group at 19 and 21, then six from
    // the last group at 24 through 34, which steps over the hyphen at 23.
    constexpr std::size_t positions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        if (iid.Data4[i] != hex_field(idl_uuid, positions[i], 2)) {
            return false;
        }
    }
    return true;
}

// --- Every named slot and id against the published order -----------------------------------

#define NURVO_SLOT_IS(Vtbl, member, idl_interface, idl_member)                                    \
    static_assert(offsetof(Vtbl, member) / sizeof(void*) == idl::slot(idl_interface, idl_member), \
                  #Vtbl "::" #member " is not " idl_interface "::" idl_member)
// Checks a table's whole length in slots, so a trailing gap must pad exactly to the interface's
// end; one slot too many or too few fails the build. The slot check divides a byte offset by the
// pointer size, which gives the same slot index on 32-bit and 64-bit builds.
#define NURVO_SLOTS_END_AT(Vtbl, idl_interface)                                   \
    static_assert(sizeof(Vtbl) / sizeof(void*) == idl::slot_count(idl_interface), \
                  #Vtbl " does not end where " idl_interface " ends")
// Compares an id's four fields against the text id that idl::find reports for the named interface.
#define NURVO_IID_IS(iid, idl_interface) \
    static_assert(same_iid(iid, idl::find(idl_interface).uuid), #iid " is not " idl_interface)

// Each assert that fails names both the member here and the IDL member it should match, for
// example "CoreWebView2Vtbl::navigate is not ICoreWebView2::Navigate".
NURVO_SLOT_IS(CoreWebView2Vtbl, get_settings, "ICoreWebView2", "get_Settings");
NURVO_SLOT_IS(CoreWebView2Vtbl, navigate, "ICoreWebView2", "Navigate");
NURVO_SLOT_IS(CoreWebView2Vtbl, add_navigation_starting, "ICoreWebView2", "add_NavigationStarting");
NURVO_SLOT_IS(CoreWebView2Vtbl, remove_navigation_starting, "ICoreWebView2",
              "remove_NavigationStarting");
NURVO_SLOT_IS(CoreWebView2Vtbl, add_script_to_execute_on_document_created, "ICoreWebView2",
              "AddScriptToExecuteOnDocumentCreated");
NURVO_SLOT_IS(CoreWebView2Vtbl, execute_script, "ICoreWebView2", "ExecuteScript");
NURVO_SLOT_IS(CoreWebView2Vtbl, add_process_failed, "ICoreWebView2", "add_ProcessFailed");
NURVO_SLOT_IS(CoreWebView2Vtbl, reload, "ICoreWebView2", "Reload");
NURVO_SLOT_IS(CoreWebView2Vtbl, add_web_message_received, "ICoreWebView2",
              "add_WebMessageReceived");
NURVO_SLOT_IS(CoreWebView2Vtbl, add_new_window_requested, "ICoreWebView2",
              "add_NewWindowRequested");
NURVO_SLOT_IS(CoreWebView2Vtbl, remove_new_window_requested, "ICoreWebView2",
              "remove_NewWindowRequested");
NURVO_SLOT_IS(CoreWebView2Vtbl, add_web_resource_requested, "ICoreWebView2",
              "add_WebResourceRequested");
NURVO_SLOT_IS(CoreWebView2Vtbl, remove_web_resource_requested, "ICoreWebView2",
              "remove_WebResourceRequested");
NURVO_SLOT_IS(CoreWebView2Vtbl, add_web_resource_requested_filter, "ICoreWebView2",
              "AddWebResourceRequestedFilter");
// This confirms the 61-slot layout traced above ends where ICoreWebView2 ends.
NURVO_SLOTS_END_AT(CoreWebView2Vtbl, "ICoreWebView2");
NURVO_IID_IS(iid_core_webview2, "ICoreWebView2");

NURVO_SLOT_IS(CoreWebView2_19Vtbl, get_memory_usage_target_level, "ICoreWebView2_19",
              "get_MemoryUsageTargetLevel");
NURVO_SLOT_IS(CoreWebView2_19Vtbl, put_memory_usage_target_level, "ICoreWebView2_19",
              "put_MemoryUsageTargetLevel");
// This confirms 3 + 116 + 2 = 121 slots for the chain up to version 19.
NURVO_SLOTS_END_AT(CoreWebView2_19Vtbl, "ICoreWebView2_19");
NURVO_IID_IS(iid_core_webview2_19, "ICoreWebView2_19");

NURVO_SLOT_IS(ControllerVtbl, put_is_visible, "ICoreWebView2Controller", "put_IsVisible");
NURVO_SLOT_IS(ControllerVtbl, put_bounds, "ICoreWebView2Controller", "put_Bounds");
NURVO_SLOT_IS(ControllerVtbl, notify_parent_window_position_changed, "ICoreWebView2Controller",
              "NotifyParentWindowPositionChanged");
NURVO_SLOT_IS(ControllerVtbl, close, "ICoreWebView2Controller", "Close");
NURVO_SLOT_IS(ControllerVtbl, get_core_webview2, "ICoreWebView2Controller", "get_CoreWebView2");
// This slot is checked against the version-2 interface, whose slot numbers continue on from
// version 1, so one table can hold both versions.
NURVO_SLOT_IS(ControllerVtbl, put_default_background_color, "ICoreWebView2Controller2",
              "put_DefaultBackgroundColor");
// The table must end where Controller2 ends, which is 28 slots by the layout above.
NURVO_SLOTS_END_AT(ControllerVtbl, "ICoreWebView2Controller2");
NURVO_IID_IS(iid_controller, "ICoreWebView2Controller");
NURVO_IID_IS(iid_controller2, "ICoreWebView2Controller2");

NURVO_SLOT_IS(EnvironmentVtbl, create_controller, "ICoreWebView2Environment",
              "CreateCoreWebView2Controller");
NURVO_SLOT_IS(EnvironmentVtbl, create_web_resource_response, "ICoreWebView2Environment",
              "CreateWebResourceResponse");
NURVO_SLOTS_END_AT(EnvironmentVtbl, "ICoreWebView2Environment");
NURVO_IID_IS(iid_environment, "ICoreWebView2Environment");

NURVO_SLOT_IS(EnvironmentOptionsVtbl, get_additional_browser_arguments,
              "ICoreWebView2EnvironmentOptions", "get_AdditionalBrowserArguments");
NURVO_SLOT_IS(EnvironmentOptionsVtbl, put_additional_browser_arguments,
              "ICoreWebView2EnvironmentOptions", "put_AdditionalBrowserArguments");
NURVO_SLOT_IS(EnvironmentOptionsVtbl, get_language, "ICoreWebView2EnvironmentOptions",
              "get_Language");
NURVO_SLOT_IS(EnvironmentOptionsVtbl, put_language, "ICoreWebView2EnvironmentOptions",
              "put_Language");
NURVO_SLOT_IS(EnvironmentOptionsVtbl, get_target_compatible_browser_version,
              "ICoreWebView2EnvironmentOptions", "get_TargetCompatibleBrowserVersion");
NURVO_SLOT_IS(EnvironmentOptionsVtbl, put_target_compatible_browser_version,
              "ICoreWebView2EnvironmentOptions", "put_TargetCompatibleBrowserVersion");
NURVO_SLOT_IS(EnvironmentOptionsVtbl, get_allow_single_sign_on, "ICoreWebView2EnvironmentOptions",
              "get_AllowSingleSignOnUsingOSPrimaryAccount");
NURVO_SLOT_IS(EnvironmentOptionsVtbl, put_allow_single_sign_on, "ICoreWebView2EnvironmentOptions",
              "put_AllowSingleSignOnUsingOSPrimaryAccount");
// Every slot is named and the total must match, so an accessor left out or out of order fails the
// build.
NURVO_SLOTS_END_AT(EnvironmentOptionsVtbl, "ICoreWebView2EnvironmentOptions");
NURVO_IID_IS(iid_environment_options, "ICoreWebView2EnvironmentOptions");

NURVO_SLOT_IS(SettingsVtbl, put_is_status_bar_enabled, "ICoreWebView2Settings",
              "put_IsStatusBarEnabled");
NURVO_SLOT_IS(SettingsVtbl, put_are_dev_tools_enabled, "ICoreWebView2Settings",
              "put_AreDevToolsEnabled");
NURVO_SLOT_IS(SettingsVtbl, put_is_zoom_control_enabled, "ICoreWebView2Settings",
              "put_IsZoomControlEnabled");
// Each later member is checked under the settings version that declares it, so the gaps in the
// table must carry through all the earlier versions.
NURVO_SLOT_IS(SettingsVtbl, put_are_browser_accelerator_keys_enabled, "ICoreWebView2Settings3",
              "put_AreBrowserAcceleratorKeysEnabled");
NURVO_SLOT_IS(SettingsVtbl, put_is_password_autosave_enabled, "ICoreWebView2Settings4",
              "put_IsPasswordAutosaveEnabled");
NURVO_SLOT_IS(SettingsVtbl, put_is_general_autofill_enabled, "ICoreWebView2Settings4",
              "put_IsGeneralAutofillEnabled");
NURVO_SLOT_IS(SettingsVtbl, put_is_pinch_zoom_enabled, "ICoreWebView2Settings5",
              "put_IsPinchZoomEnabled");
NURVO_SLOT_IS(SettingsVtbl, put_is_swipe_navigation_enabled, "ICoreWebView2Settings6",
              "put_IsSwipeNavigationEnabled");
// The table ends with Settings6, at 33 slots.
NURVO_SLOTS_END_AT(SettingsVtbl, "ICoreWebView2Settings6");
NURVO_IID_IS(iid_settings, "ICoreWebView2Settings");
NURVO_IID_IS(iid_settings3, "ICoreWebView2Settings3");
NURVO_IID_IS(iid_settings4, "ICoreWebView2Settings4");
NURVO_IID_IS(iid_settings5, "ICoreWebView2Settings5");
NURVO_IID_IS(iid_settings6, "ICoreWebView2Settings6");

// For the event argument interfaces, only the layout is checked here, not an interface id.
NURVO_SLOT_IS(NavigationStartingArgsVtbl, get_uri, "ICoreWebView2NavigationStartingEventArgs",
              "get_Uri");
NURVO_SLOT_IS(NavigationStartingArgsVtbl, put_cancel, "ICoreWebView2NavigationStartingEventArgs",
              "put_Cancel");
NURVO_SLOTS_END_AT(NavigationStartingArgsVtbl, "ICoreWebView2NavigationStartingEventArgs");

NURVO_SLOT_IS(NewWindowRequestedArgsVtbl, get_uri, "ICoreWebView2NewWindowRequestedEventArgs",
              "get_Uri");
NURVO_SLOT_IS(NewWindowRequestedArgsVtbl, put_handled, "ICoreWebView2NewWindowRequestedEventArgs",
              "put_Handled");
NURVO_SLOTS_END_AT(NewWindowRequestedArgsVtbl, "ICoreWebView2NewWindowRequestedEventArgs");

NURVO_SLOT_IS(WebResourceRequestedArgsVtbl, get_request,
              "ICoreWebView2WebResourceRequestedEventArgs", "get_Request");
NURVO_SLOT_IS(WebResourceRequestedArgsVtbl, put_response,
              "ICoreWebView2WebResourceRequestedEventArgs", "put_Response");
NURVO_SLOT_IS(WebResourceRequestedArgsVtbl, get_deferral,
              "ICoreWebView2WebResourceRequestedEventArgs", "GetDeferral");
NURVO_SLOTS_END_AT(WebResourceRequestedArgsVtbl, "ICoreWebView2WebResourceRequestedEventArgs");

NURVO_SLOT_IS(WebResourceRequestVtbl, get_uri, "ICoreWebView2WebResourceRequest", "get_Uri");
NURVO_SLOT_IS(WebResourceRequestVtbl, get_method, "ICoreWebView2WebResourceRequest", "get_Method");
NURVO_SLOT_IS(WebResourceRequestVtbl, get_content, "ICoreWebView2WebResourceRequest",
              "get_Content");
NURVO_SLOT_IS(WebResourceRequestVtbl, get_headers, "ICoreWebView2WebResourceRequest",
              "get_Headers");
NURVO_SLOTS_END_AT(WebResourceRequestVtbl, "ICoreWebView2WebResourceRequest");

// With no named members, only the total of 10 slots is checked.
NURVO_SLOTS_END_AT(WebResourceResponseVtbl, "ICoreWebView2WebResourceResponse");

NURVO_SLOT_IS(HttpRequestHeadersVtbl, get_iterator, "ICoreWebView2HttpRequestHeaders",
              "GetIterator");
NURVO_SLOTS_END_AT(HttpRequestHeadersVtbl, "ICoreWebView2HttpRequestHeaders");

NURVO_SLOT_IS(HttpHeadersIteratorVtbl, get_current_header,
              "ICoreWebView2HttpHeadersCollectionIterator", "GetCurrentHeader");
NURVO_SLOT_IS(HttpHeadersIteratorVtbl, get_has_current_header,
              "ICoreWebView2HttpHeadersCollectionIterator", "get_HasCurrentHeader");
NURVO_SLOT_IS(HttpHeadersIteratorVtbl, move_next, "ICoreWebView2HttpHeadersCollectionIterator",
              "MoveNext");
NURVO_SLOTS_END_AT(HttpHeadersIteratorVtbl, "ICoreWebView2HttpHeadersCollectionIterator");

NURVO_SLOT_IS(DeferralVtbl, complete, "ICoreWebView2Deferral", "Complete");
NURVO_SLOTS_END_AT(DeferralVtbl, "ICoreWebView2Deferral");

NURVO_SLOT_IS(WebMessageReceivedArgsVtbl, get_source, "ICoreWebView2WebMessageReceivedEventArgs",
              "get_Source");
NURVO_SLOT_IS(WebMessageReceivedArgsVtbl, get_web_message_as_json,
              "ICoreWebView2WebMessageReceivedEventArgs", "get_WebMessageAsJson");
NURVO_SLOT_IS(WebMessageReceivedArgsVtbl, get_additional_objects,
              "ICoreWebView2WebMessageReceivedEventArgs2", "get_AdditionalObjects");
NURVO_SLOTS_END_AT(WebMessageReceivedArgsVtbl, "ICoreWebView2WebMessageReceivedEventArgs2");
// Only version 2 of the message arguments has its id checked, because that is the id used to reach
// get_additional_objects.
NURVO_IID_IS(iid_web_message_received_args2, "ICoreWebView2WebMessageReceivedEventArgs2");

NURVO_SLOT_IS(ObjectCollectionViewVtbl, get_count, "ICoreWebView2ObjectCollectionView",
              "get_Count");
NURVO_SLOT_IS(ObjectCollectionViewVtbl, get_value_at_index, "ICoreWebView2ObjectCollectionView",
              "GetValueAtIndex");
NURVO_SLOTS_END_AT(ObjectCollectionViewVtbl, "ICoreWebView2ObjectCollectionView");

NURVO_SLOT_IS(FileVtbl, get_path, "ICoreWebView2File", "get_Path");
NURVO_SLOTS_END_AT(FileVtbl, "ICoreWebView2File");
NURVO_IID_IS(iid_file, "ICoreWebView2File");

NURVO_SLOT_IS(ProcessFailedArgsVtbl, get_process_failed_kind, "ICoreWebView2ProcessFailedEventArgs",
              "get_ProcessFailedKind");
NURVO_SLOTS_END_AT(ProcessFailedArgsVtbl, "ICoreWebView2ProcessFailedEventArgs");

// Every handler: Invoke right after IUnknown's three.
using AnyHandlerVtbl = HandlerVtbl<EnvironmentCompletedHandler, HRESULT, Environment*>;
// One instantiation stands for every handler, since HandlerVtbl's layout never depends on its
// arguments. It is checked for invoke at slot 3 and for a length of four slots.
NURVO_SLOT_IS(AnyHandlerVtbl, invoke, "ICoreWebView2NavigationStartingEventHandler", "Invoke");
NURVO_SLOTS_END_AT(AnyHandlerVtbl, "ICoreWebView2WebResourceRequestedEventHandler");
// Each of the nine handler ids is checked against its interface's text id.
NURVO_IID_IS(iid_environment_completed_handler,
             "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler");
NURVO_IID_IS(iid_controller_completed_handler,
             "ICoreWebView2CreateCoreWebView2ControllerCompletedHandler");
NURVO_IID_IS(iid_navigation_starting_handler, "ICoreWebView2NavigationStartingEventHandler");
NURVO_IID_IS(iid_new_window_requested_handler, "ICoreWebView2NewWindowRequestedEventHandler");
NURVO_IID_IS(iid_web_resource_requested_handler, "ICoreWebView2WebResourceRequestedEventHandler");
NURVO_IID_IS(iid_add_script_completed_handler,
             "ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler");
NURVO_IID_IS(iid_execute_script_completed_handler, "ICoreWebView2ExecuteScriptCompletedHandler");
NURVO_IID_IS(iid_web_message_received_handler, "ICoreWebView2WebMessageReceivedEventHandler");
NURVO_IID_IS(iid_process_failed_handler, "ICoreWebView2ProcessFailedEventHandler");

// A check that needs no IDL lookup: the macro must have placed release third, at slot 2.
static_assert(offsetof(CoreWebView2Vtbl, release) / sizeof(void*) == 2);

#undef NURVO_SLOT_IS
#undef NURVO_SLOTS_END_AT
#undef NURVO_IID_IS

}  // namespace nurvo::webview::win::abi
