/*
 * Declares by hand the WebView2 COM interfaces, enums, IIDs and loader export that the host uses,
 * laid out so each virtual slot matches the runtime's vtable. Each interface derives from
 * IUnknown, or from its predecessor for the numbered versions, so its first own method follows the
 * three IUnknown slots or all of the base's slots. Methods with real signatures come from
 * DP_WV2_METHOD. DP_WV2_UNUSED gives parameterless placeholders that only hold a slot. Handler
 * interfaces carry one Invoke for the host to implement, and the others are called on objects the
 * runtime hands back.
 */
#pragma once
// Our own declarations of the WebView2 COM interfaces the host uses, in the
// vtable order the runtime expects. Only what we call or implement is spelt
// out; the rest of each vtable is kept as placeholders so later slots land
// where they must. No virtual destructors and no data members: either would
// shift every slot.
#include <windows.h>
#include <eventtoken.h>
#include <objidl.h>

#include <cstdint>

namespace dp::wv2 {

// Opaque types that only appear as parameters of methods we never call.
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2DevToolsProtocolEventReceiver;

// Passed by value to put_DefaultBackgroundColor, so size and field order must match the runtime's;
// opaque red is {255, 255, 0, 0} in A, R, G, B order.
struct COREWEBVIEW2_COLOR {
  BYTE A, R, G, B;  // alpha first
};
// Any padding would change how the colour is passed by value.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);

// Only the ALL value (0) is named. Fixing the underlying type to int32_t keeps the enum 4 bytes
// wide where it is passed as a parameter.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : std::int32_t { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
// Kinds read through ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind, numbered 0 to 3
// as declared.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : std::int32_t {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
};
// Reason argument of ICoreWebView2Controller::MoveFocus.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};
// These fail the build if a compiler chose another size for the enums, which would misplace the
// arguments of the slots that take them.
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4 && sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4 &&
              sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4);

// Defines an inline constexpr GUID called IID_<name> from its 32-, 16- and 16-bit parts and eight
// bytes. The inline keeps one definition across every file that includes this header.
#define DP_WV2_IID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  inline constexpr GUID IID_##name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};

// Each value must be the interface's exact identifier, because ComPtr::as and the Handler
// template's QueryInterface compare against these GUIDs.
DP_WV2_IID(ICoreWebView2Environment, 0xB96D755E, 0x0319, 0x4E92, 0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC)
DP_WV2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4E8A3389, 0xC9D8, 0x4BD2, 0xB6, 0xB5, 0x12,
           0x4F, 0xEE, 0x6C, 0xC1, 0x4D)
DP_WV2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6C4819F3, 0xC9B7, 0x4260, 0x81, 0x27, 0xC9,
           0xF5, 0xBD, 0xE7, 0xF6, 0x8C)
DP_WV2_IID(ICoreWebView2Controller, 0x4D00C0D1, 0x9434, 0x4EB6, 0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F)
DP_WV2_IID(ICoreWebView2Controller2, 0xC979903E, 0xD4CA, 0x4228, 0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB)
DP_WV2_IID(ICoreWebView2, 0x76ECEACB, 0x0462, 0x4D94, 0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E)
DP_WV2_IID(ICoreWebView2Settings, 0xE562E4F0, 0xD7FA, 0x43AC, 0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00)
DP_WV2_IID(ICoreWebView2Settings2, 0xEE9A0F68, 0xF46C, 0x4E32, 0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A)
DP_WV2_IID(ICoreWebView2Settings3, 0xFDB5AB74, 0xAF33, 0x4854, 0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA)
DP_WV2_IID(ICoreWebView2Settings4, 0xCB56846C, 0x4168, 0x4D53, 0xB0, 0x4F, 0x03, 0xB6, 0xD6, 0x79, 0x6F, 0xF2)
DP_WV2_IID(ICoreWebView2Settings5, 0x183E7052, 0x1D03, 0x43A0, 0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39)
DP_WV2_IID(ICoreWebView2Settings6, 0x11CB3ACD, 0x9BC8, 0x43B8, 0x83, 0xBF, 0xF4, 0x07, 0x53, 0x71, 0x4F, 0x87)
DP_WV2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213F19, 0x00E6, 0x49FA, 0x8E, 0x07, 0x89, 0x8E, 0xA0,
           0x1E, 0xCB, 0xD2)
DP_WV2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0F99A40C, 0xE962, 0x4207, 0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF,
           0xF8, 0x49)
DP_WV2_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xAB00B74C, 0x15F1, 0x4646, 0x80, 0xE8, 0xE7, 0x63, 0x41,
           0xD2, 0x5D, 0x71)
DP_WV2_IID(ICoreWebView2WebResourceRequestedEventArgs, 0x453E667F, 0x12C7, 0x49D4, 0xBE, 0x6D, 0xDD, 0xBE, 0x79,
           0x56, 0xF5, 0x7A)
DP_WV2_IID(ICoreWebView2WebResourceRequest, 0x97055CD4, 0x512C, 0x4264, 0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5)
DP_WV2_IID(ICoreWebView2WebResourceResponse, 0xAAFCC94F, 0xFA27, 0x48FD, 0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE,
           0xC9)
DP_WV2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9ADBE429, 0xF36D, 0x432B, 0x9D, 0xDC, 0xF8, 0x88, 0x1F,
           0xBD, 0x76, 0xE3)
DP_WV2_IID(ICoreWebView2NavigationStartingEventArgs, 0x5B495469, 0xE119, 0x438A, 0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F,
           0x2E, 0x49)
DP_WV2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xD4C185FE, 0xC81C, 0x4989, 0x97, 0xAF, 0x2D, 0x3F, 0xA7,
           0xAB, 0x56, 0x51)
DP_WV2_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34ACB11C, 0xFC37, 0x4418, 0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E,
           0xAF, 0xB9)
DP_WV2_IID(ICoreWebView2ProcessFailedEventHandler, 0x79E0AEA4, 0x990B, 0x42D9, 0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B,
           0xC7, 0xF1)
DP_WV2_IID(ICoreWebView2ProcessFailedEventArgs, 0x8155A9A4, 0x1474, 0x4A86, 0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8,
           0xCA)
DP_WV2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xB99369F3, 0x9B11, 0x47B5, 0xBC, 0x6F,
           0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17)
DP_WV2_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xCC67, 0x4BCA, 0x99, 0x23, 0x13, 0x71, 0x12, 0xF4,
           0xC4, 0xCC)
DP_WV2_IID(ICoreWebView2FocusChangedEventHandler, 0x05EA24BD, 0x6452, 0x4926, 0x90, 0x14, 0x4B, 0x82, 0xB4, 0x98, 0x13,
           0x5D)
DP_WV2_IID(ICoreWebView2NewBrowserVersionAvailableEventHandler, 0xF9A2976E, 0xD34E, 0x44FC, 0xAD, 0xEE, 0x81, 0xB6,
           0xB5, 0x7C, 0xA9, 0x14)
#undef DP_WV2_IID

#define DP_WV2_METHOD(name, ...) virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0
// A slot we never call; its parameters do not matter to the layout.
#define DP_WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

struct ICoreWebView2;
// Forward declarations let the handler interfaces below name these types before their definitions.
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// --- handlers we implement (slot 3: Invoke) ---------------------------------
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Receives the result of the creation started through CreateEnvironmentInternalFn, whose last
  // parameter is this handler.
  DP_WV2_METHOD(Invoke, HRESULT errorCode, ICoreWebView2Environment* env);
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Receives the result of ICoreWebView2Environment::CreateCoreWebView2Controller, which takes
  // this handler as its last parameter.
  DP_WV2_METHOD(Invoke, HRESULT errorCode, ICoreWebView2Controller* controller);
};
struct ICoreWebView2WebMessageReceivedEventArgs;
// Registered with ICoreWebView2::add_WebMessageReceived. The sender is the web view the message
// came to.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  DP_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
};
struct ICoreWebView2WebResourceRequestedEventArgs;
// Registered with add_WebResourceRequested. Its args give the request through get_Request and take
// a reply through put_Response.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  DP_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args);
};
struct ICoreWebView2NavigationStartingEventArgs;
// Registered with add_NavigationStarting. Its args expose the URI and put_Cancel.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  DP_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args);
};
struct ICoreWebView2NewWindowRequestedEventArgs;
// Registered with add_NewWindowRequested. On its args only put_Handled is declared callable.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  DP_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
};
struct ICoreWebView2ProcessFailedEventArgs;
// Registered with add_ProcessFailed. The kind comes from get_ProcessFailedKind on its args.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  DP_WV2_METHOD(Invoke, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
};
struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  // Unlike the other event handlers, the sender is the controller, and the args are typed only as
  // IUnknown.
  DP_WV2_METHOD(Invoke, ICoreWebView2Controller* sender, IUnknown* args);
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // Completion of ICoreWebView2::AddScriptToExecuteOnDocumentCreated, reporting an HRESULT and an
  // id string.
  DP_WV2_METHOD(Invoke, HRESULT errorCode, LPCWSTR id);
};

// --- interfaces we call -----------------------------------------------------
struct ICoreWebView2Environment : IUnknown {
  // The first own slot of the environment. The controller arrives later through the handler rather
  // than as a return value.
  DP_WV2_METHOD(CreateCoreWebView2Controller, HWND parentWindow,
                ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  // Builds a reply for a WebResourceRequested event from an IStream body, a status code, a reason
  // phrase and a header block. The result goes to put_Response.
  DP_WV2_METHOD(CreateWebResourceResponse, IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                ICoreWebView2WebResourceResponse** response);
  // The string written here is the caller's to free, which takeCoString does with CoTaskMemFree.
  DP_WV2_METHOD(get_BrowserVersionString, LPWSTR* versionInfo);
  // Trailing placeholders do not move any earlier slot. They would matter only to an interface
  // derived from this one.
  DP_WV2_UNUSED(add_NewBrowserVersionAvailable);
  DP_WV2_UNUSED(remove_NewBrowserVersionAvailable);
};

// Every slot from get_IsVisible to get_CoreWebView2 must stay in this order. The placeholders
// around MoveFocus keep add_GotFocus, NotifyParentWindowPositionChanged and the later slots where
// the runtime has them.
struct ICoreWebView2Controller : IUnknown {
  DP_WV2_METHOD(get_IsVisible, BOOL* isVisible);
  DP_WV2_METHOD(put_IsVisible, BOOL isVisible);
  DP_WV2_METHOD(get_Bounds, RECT* bounds);
  DP_WV2_METHOD(put_Bounds, RECT bounds);
  DP_WV2_UNUSED(get_ZoomFactor);
  DP_WV2_UNUSED(put_ZoomFactor);
  DP_WV2_UNUSED(add_ZoomFactorChanged);
  DP_WV2_UNUSED(remove_ZoomFactorChanged);
  DP_WV2_UNUSED(SetBoundsAndZoomFactor);
  DP_WV2_METHOD(MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON reason);
  DP_WV2_UNUSED(add_MoveFocusRequested);
  DP_WV2_UNUSED(remove_MoveFocusRequested);
  // The token written here is what remove_GotFocus takes to unregister the handler.
  DP_WV2_METHOD(add_GotFocus, ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token);
  DP_WV2_METHOD(remove_GotFocus, EventRegistrationToken token);
  DP_WV2_UNUSED(add_LostFocus);
  DP_WV2_UNUSED(remove_LostFocus);
  DP_WV2_UNUSED(add_AcceleratorKeyPressed);
  DP_WV2_UNUSED(remove_AcceleratorKeyPressed);
  DP_WV2_UNUSED(get_ParentWindow);
  DP_WV2_UNUSED(put_ParentWindow);
  // These two take no parameters but are real slots meant to be called, unlike the DP_WV2_UNUSED
  // ones.
  DP_WV2_METHOD(NotifyParentWindowPositionChanged);
  DP_WV2_METHOD(Close);
  DP_WV2_METHOD(get_CoreWebView2, ICoreWebView2** coreWebView2);
};

// Derives from ICoreWebView2Controller, so its two colour slots follow get_CoreWebView2. It is
// reached with as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2).
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  DP_WV2_METHOD(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR* color);
  DP_WV2_METHOD(put_DefaultBackgroundColor, COREWEBVIEW2_COLOR color);
};

// Getters and setters alternate, and only the setters the host sets are real, so each put_ sits
// right after its placeholder get_.
struct ICoreWebView2Settings : IUnknown {
  DP_WV2_UNUSED(get_IsScriptEnabled);
  DP_WV2_UNUSED(put_IsScriptEnabled);
  DP_WV2_UNUSED(get_IsWebMessageEnabled);
  DP_WV2_UNUSED(put_IsWebMessageEnabled);
  DP_WV2_UNUSED(get_AreDefaultScriptDialogsEnabled);
  DP_WV2_UNUSED(put_AreDefaultScriptDialogsEnabled);
  DP_WV2_UNUSED(get_IsStatusBarEnabled);
  DP_WV2_METHOD(put_IsStatusBarEnabled, BOOL enabled);
  DP_WV2_UNUSED(get_AreDevToolsEnabled);
  DP_WV2_METHOD(put_AreDevToolsEnabled, BOOL enabled);
  DP_WV2_UNUSED(get_AreDefaultContextMenusEnabled);
  DP_WV2_METHOD(put_AreDefaultContextMenusEnabled, BOOL enabled);
  DP_WV2_UNUSED(get_AreHostObjectsAllowed);
  DP_WV2_UNUSED(put_AreHostObjectsAllowed);
  DP_WV2_UNUSED(get_IsZoomControlEnabled);
  DP_WV2_METHOD(put_IsZoomControlEnabled, BOOL enabled);
  DP_WV2_UNUSED(get_IsBuiltInErrorPageEnabled);
  DP_WV2_UNUSED(put_IsBuiltInErrorPageEnabled);
};
// Each numbered Settings interface derives from the one before, so its slots follow all earlier
// ones. Settings2 declares nothing callable but must exist for Settings3 and later to line up.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  DP_WV2_UNUSED(get_UserAgent);
  DP_WV2_UNUSED(put_UserAgent);
};
// Obtained from the Settings pointer through ComPtr::as with the matching IID. A runtime without
// the interface leaves the returned ComPtr empty, because put() clears it first.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  DP_WV2_UNUSED(get_AreBrowserAcceleratorKeysEnabled);
  DP_WV2_METHOD(put_AreBrowserAcceleratorKeysEnabled, BOOL enabled);
};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  DP_WV2_UNUSED(get_IsPasswordAutosaveEnabled);
  DP_WV2_UNUSED(put_IsPasswordAutosaveEnabled);
  DP_WV2_UNUSED(get_IsGeneralAutofillEnabled);
  DP_WV2_UNUSED(put_IsGeneralAutofillEnabled);
};
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  DP_WV2_UNUSED(get_IsPinchZoomEnabled);
  DP_WV2_METHOD(put_IsPinchZoomEnabled, BOOL enabled);
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  DP_WV2_UNUSED(get_IsSwipeNavigationEnabled);
  DP_WV2_METHOD(put_IsSwipeNavigationEnabled, BOOL enabled);
};

// get_Settings is the first own slot. Each add_/remove_ event pair takes two slots even when
// neither is called.
struct ICoreWebView2 : IUnknown {
  DP_WV2_METHOD(get_Settings, ICoreWebView2Settings** settings);
  DP_WV2_METHOD(get_Source, LPWSTR* uri);
  DP_WV2_METHOD(Navigate, LPCWSTR uri);
  DP_WV2_UNUSED(NavigateToString);
  // Each add_ method writes a token that the matching remove_ method takes to unregister the
  // handler.
  DP_WV2_METHOD(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler* handler,
                EventRegistrationToken* token);
  DP_WV2_METHOD(remove_NavigationStarting, EventRegistrationToken token);
  DP_WV2_UNUSED(add_ContentLoading);
  DP_WV2_UNUSED(remove_ContentLoading);
  DP_WV2_UNUSED(add_SourceChanged);
  DP_WV2_UNUSED(remove_SourceChanged);
  DP_WV2_UNUSED(add_HistoryChanged);
  DP_WV2_UNUSED(remove_HistoryChanged);
  DP_WV2_UNUSED(add_NavigationCompleted);
  DP_WV2_UNUSED(remove_NavigationCompleted);
  DP_WV2_UNUSED(add_FrameNavigationStarting);
  DP_WV2_UNUSED(remove_FrameNavigationStarting);
  DP_WV2_UNUSED(add_FrameNavigationCompleted);
  DP_WV2_UNUSED(remove_FrameNavigationCompleted);
  DP_WV2_UNUSED(add_ScriptDialogOpening);
  DP_WV2_UNUSED(remove_ScriptDialogOpening);
  DP_WV2_UNUSED(add_PermissionRequested);
  DP_WV2_UNUSED(remove_PermissionRequested);
  DP_WV2_METHOD(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token);
  DP_WV2_METHOD(remove_ProcessFailed, EventRegistrationToken token);
  // Its completion comes through ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
  // which receives an HRESULT and an id.
  DP_WV2_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR javaScript,
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);
  DP_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
  DP_WV2_UNUSED(ExecuteScript);
  DP_WV2_UNUSED(CapturePreview);
  DP_WV2_METHOD(Reload);
  // Takes the message as wide-character JSON text.
  DP_WV2_METHOD(PostWebMessageAsJson, LPCWSTR webMessageAsJson);
  DP_WV2_UNUSED(PostWebMessageAsString);
  DP_WV2_METHOD(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler* handler,
                EventRegistrationToken* token);
  DP_WV2_METHOD(remove_WebMessageReceived, EventRegistrationToken token);
  DP_WV2_UNUSED(CallDevToolsProtocolMethod);
  // get_BrowserProcessId sits among unused navigation slots, so each placeholder before it must
  // stay in order.
  DP_WV2_METHOD(get_BrowserProcessId, UINT32* value);
  DP_WV2_UNUSED(get_CanGoBack);
  DP_WV2_UNUSED(get_CanGoForward);
  DP_WV2_UNUSED(GoBack);
  DP_WV2_UNUSED(GoForward);
  DP_WV2_UNUSED(GetDevToolsProtocolEventReceiver);
  DP_WV2_UNUSED(Stop);
  DP_WV2_METHOD(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler* handler,
                EventRegistrationToken* token);
  DP_WV2_METHOD(remove_NewWindowRequested, EventRegistrationToken token);
  DP_WV2_UNUSED(add_DocumentTitleChanged);
  DP_WV2_UNUSED(remove_DocumentTitleChanged);
  DP_WV2_UNUSED(get_DocumentTitle);
  DP_WV2_UNUSED(AddHostObjectToScript);
  DP_WV2_UNUSED(RemoveHostObjectFromScript);
  DP_WV2_UNUSED(OpenDevToolsWindow);
  DP_WV2_UNUSED(add_ContainsFullScreenElementChanged);
  DP_WV2_UNUSED(remove_ContainsFullScreenElementChanged);
  DP_WV2_UNUSED(get_ContainsFullScreenElement);
  // The runtime raises this event only for requests that match a filter added with
  // AddWebResourceRequestedFilter.
  DP_WV2_METHOD(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler* handler,
                EventRegistrationToken* token);
  DP_WV2_METHOD(remove_WebResourceRequested, EventRegistrationToken token);
  // Takes a URI pattern and a resource context, of which COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL (0)
  // is the only named one.
  DP_WV2_METHOD(AddWebResourceRequestedFilter, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext);
  DP_WV2_UNUSED(RemoveWebResourceRequestedFilter);
  DP_WV2_UNUSED(add_WindowCloseRequested);
  DP_WV2_UNUSED(remove_WindowCloseRequested);
};

// All three getters write strings that the caller frees with CoTaskMemFree.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  DP_WV2_METHOD(get_Source, LPWSTR* source);
  DP_WV2_METHOD(get_WebMessageAsJson, LPWSTR* json);
  DP_WV2_METHOD(TryGetWebMessageAsString, LPWSTR* text);
};

// Only the URI and the method are read. The slots after get_Method are placeholders.
struct ICoreWebView2WebResourceRequest : IUnknown {
  DP_WV2_METHOD(get_Uri, LPWSTR* uri);
  DP_WV2_UNUSED(put_Uri);
  DP_WV2_METHOD(get_Method, LPWSTR* method);
  DP_WV2_UNUSED(put_Method);
  DP_WV2_UNUSED(get_Content);
  DP_WV2_UNUSED(put_Content);
  DP_WV2_UNUSED(get_Headers);
};

// Every slot is a placeholder. In this header the type is only produced by
// CreateWebResourceResponse and taken by put_Response.
struct ICoreWebView2WebResourceResponse : IUnknown {
  DP_WV2_UNUSED(get_Content);
  DP_WV2_UNUSED(put_Content);
  DP_WV2_UNUSED(get_Headers);
  DP_WV2_UNUSED(get_StatusCode);
  DP_WV2_UNUSED(put_StatusCode);
  DP_WV2_UNUSED(get_ReasonPhrase);
  DP_WV2_UNUSED(put_ReasonPhrase);
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  DP_WV2_METHOD(get_Request, ICoreWebView2WebResourceRequest** request);
  DP_WV2_UNUSED(get_Response);
  // put_Response follows get_Response, which is why that placeholder must be kept.
  DP_WV2_METHOD(put_Response, ICoreWebView2WebResourceResponse* response);
  DP_WV2_UNUSED(GetDeferral);
  DP_WV2_UNUSED(get_ResourceContext);
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  DP_WV2_METHOD(get_Uri, LPWSTR* uri);
  DP_WV2_UNUSED(get_IsUserInitiated);
  DP_WV2_UNUSED(get_IsRedirected);
  DP_WV2_UNUSED(get_RequestHeaders);
  DP_WV2_UNUSED(get_Cancel);
  // Called with TRUE, it cancels the navigation that is starting.
  DP_WV2_METHOD(put_Cancel, BOOL cancel);
  DP_WV2_UNUSED(get_NavigationId);
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  DP_WV2_UNUSED(get_Uri);
  DP_WV2_UNUSED(put_NewWindow);
  DP_WV2_UNUSED(get_NewWindow);
  // The fourth own slot, behind three placeholders that must stay.
  DP_WV2_METHOD(put_Handled, BOOL handled);
  DP_WV2_UNUSED(get_Handled);
  DP_WV2_UNUSED(get_IsUserInitiated);
  DP_WV2_UNUSED(GetDeferral);
  DP_WV2_UNUSED(get_WindowFeatures);
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // The only slot declared, since it is first, and it writes the kind into a variable the caller
  // owns.
  DP_WV2_METHOD(get_ProcessFailedKind, COREWEBVIEW2_PROCESS_FAILED_KIND* kind);
};

#undef DP_WV2_METHOD
#undef DP_WV2_UNUSED

// The client DLL's creation export (undocumented; shape agreed by every
// reimplementation of the loader).
using CreateEnvironmentInternalFn = HRESULT(STDMETHODCALLTYPE*)(
    bool unknown, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// Kept as a narrow string, the form GetProcAddress takes for export names.
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace dp::wv2
