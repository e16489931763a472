// Our WebView2 declarations against the ABI facts: every method the host
// calls or implements sits in the vtable slot the runtime expects, and every
// interface carries its published IID.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "webview/webview2/com.h"

using namespace dp::wv2;

namespace {

// GCC (Itanium C++ ABI, which mingw-w64 follows) encodes a pointer to a
// virtual member function as 1 + the byte offset of its vtable entry.
template <class Pmf>
long slotOf(Pmf pmf) {
  // Itanium ABI layout of a pointer to member function. ptr holds either a function address or,
  // for a virtual, 1 plus the byte offset of the vtable entry. adj is the adjustment applied to
  // this.
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep{};
  // Pins the two-word layout. If the pointer-to-member had any other size, the memcpy below would
  // copy the wrong bytes, so the build stops instead.
  static_assert(sizeof(Pmf) == sizeof(Rep));
  std::memcpy(&rep, &pmf, sizeof rep);
  // Returning -1 makes such a row fail, since every expected slot in the table is 3 or more.
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;  // not a virtual of a single-inheritance chain
  // With 8-byte pointers, slot 3 sits at byte offset 24, so ptr is 25 and (25 - 1) / 8 = 3. Slots
  // 0 to 2 belong to IUnknown's QueryInterface, AddRef and Release, which is why every interface's
  // first own method expects 3.
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// One row: a name for the failure message, the slot the declaration yields, and the slot the
// runtime's vtable uses.
struct Slot {
  const char* method;
  long actual;
  long expected;
};

// Slots count across the whole inheritance chain. A derived interface's method therefore lands
// past all of its bases' slots: Controller2's first own method is 27, after Controller's
// get_CoreWebView2 at 25. A declaration missing or out of order earlier in the chain shifts every
// later slot.
TEST(WebView2Abi, MethodsSitInTheirSlots) {
  // Slots absent from the table, such as Environment's 6, are still counted. A listed method only
  // lands on its number if every earlier slot in its chain is declared, in order.
  const Slot slots[] = {
      // environment
      {"Environment::CreateCoreWebView2Controller", slotOf(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
      {"Environment::CreateWebResourceResponse", slotOf(&ICoreWebView2Environment::CreateWebResourceResponse), 4},
      {"Environment::get_BrowserVersionString", slotOf(&ICoreWebView2Environment::get_BrowserVersionString), 5},
      {"Environment::remove_NewBrowserVersionAvailable",
       slotOf(&ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7},
      // controller
      {"Controller::put_IsVisible", slotOf(&ICoreWebView2Controller::put_IsVisible), 4},
      {"Controller::put_Bounds", slotOf(&ICoreWebView2Controller::put_Bounds), 6},
      {"Controller::MoveFocus", slotOf(&ICoreWebView2Controller::MoveFocus), 12},
      {"Controller::add_GotFocus", slotOf(&ICoreWebView2Controller::add_GotFocus), 15},
      {"Controller::remove_GotFocus", slotOf(&ICoreWebView2Controller::remove_GotFocus), 16},
      {"Controller::NotifyParentWindowPositionChanged",
       slotOf(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
      {"Controller::Close", slotOf(&ICoreWebView2Controller::Close), 24},
      {"Controller::get_CoreWebView2", slotOf(&ICoreWebView2Controller::get_CoreWebView2), 25},
      {"Controller2::put_DefaultBackgroundColor", slotOf(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
      // web view
      {"WebView::get_Settings", slotOf(&ICoreWebView2::get_Settings), 3},
      {"WebView::get_Source", slotOf(&ICoreWebView2::get_Source), 4},
      {"WebView::Navigate", slotOf(&ICoreWebView2::Navigate), 5},
      {"WebView::add_NavigationStarting", slotOf(&ICoreWebView2::add_NavigationStarting), 7},
      {"WebView::remove_NavigationStarting", slotOf(&ICoreWebView2::remove_NavigationStarting), 8},
      {"WebView::add_ProcessFailed", slotOf(&ICoreWebView2::add_ProcessFailed), 25},
      {"WebView::remove_ProcessFailed", slotOf(&ICoreWebView2::remove_ProcessFailed), 26},
      {"WebView::AddScriptToExecuteOnDocumentCreated", slotOf(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated),
       27},
      {"WebView::ExecuteScript", slotOf(&ICoreWebView2::ExecuteScript), 29},
      {"WebView::Reload", slotOf(&ICoreWebView2::Reload), 31},
      {"WebView::PostWebMessageAsJson", slotOf(&ICoreWebView2::PostWebMessageAsJson), 32},
      {"WebView::PostWebMessageAsString", slotOf(&ICoreWebView2::PostWebMessageAsString), 33},
      {"WebView::add_WebMessageReceived", slotOf(&ICoreWebView2::add_WebMessageReceived), 34},
      {"WebView::remove_WebMessageReceived", slotOf(&ICoreWebView2::remove_WebMessageReceived), 35},
      {"WebView::get_BrowserProcessId", slotOf(&ICoreWebView2::get_BrowserProcessId), 37},
      {"WebView::add_NewWindowRequested", slotOf(&ICoreWebView2::add_NewWindowRequested), 44},
      {"WebView::remove_NewWindowRequested", slotOf(&ICoreWebView2::remove_NewWindowRequested), 45},
      {"WebView::add_WebResourceRequested", slotOf(&ICoreWebView2::add_WebResourceRequested), 55},
      {"WebView::remove_WebResourceRequested", slotOf(&ICoreWebView2::remove_WebResourceRequested), 56},
      {"WebView::AddWebResourceRequestedFilter", slotOf(&ICoreWebView2::AddWebResourceRequestedFilter), 57},
      {"WebView::remove_WindowCloseRequested", slotOf(&ICoreWebView2::remove_WindowCloseRequested), 60},
      // settings chain
      {"Settings::put_IsStatusBarEnabled", slotOf(&ICoreWebView2Settings::put_IsStatusBarEnabled), 10},
      {"Settings::put_AreDevToolsEnabled", slotOf(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
      {"Settings::put_AreDefaultContextMenusEnabled",
       slotOf(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14},
      {"Settings::put_IsZoomControlEnabled", slotOf(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18},
      {"Settings3::put_AreBrowserAcceleratorKeysEnabled",
       slotOf(&ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled), 24},
      {"Settings5::put_IsPinchZoomEnabled", slotOf(&ICoreWebView2Settings5::put_IsPinchZoomEnabled), 30},
      {"Settings6::put_IsSwipeNavigationEnabled", slotOf(&ICoreWebView2Settings6::put_IsSwipeNavigationEnabled), 32},
      // event args and requests
      {"WebMessageReceivedEventArgs::get_Source", slotOf(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3},
      {"WebMessageReceivedEventArgs::get_WebMessageAsJson",
       slotOf(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4},
      {"WebMessageReceivedEventArgs::TryGetWebMessageAsString",
       slotOf(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
      {"WebResourceRequestedEventArgs::get_Request", slotOf(&ICoreWebView2WebResourceRequestedEventArgs::get_Request),
       3},
      {"WebResourceRequestedEventArgs::put_Response",
       slotOf(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5},
      {"WebResourceRequest::get_Uri", slotOf(&ICoreWebView2WebResourceRequest::get_Uri), 3},
      {"WebResourceRequest::get_Method", slotOf(&ICoreWebView2WebResourceRequest::get_Method), 5},
      {"WebResourceResponse::put_ReasonPhrase", slotOf(&ICoreWebView2WebResourceResponse::put_ReasonPhrase), 9},
      {"NavigationStartingEventArgs::get_Uri", slotOf(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3},
      {"NavigationStartingEventArgs::put_Cancel", slotOf(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8},
      {"NewWindowRequestedEventArgs::put_Handled", slotOf(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
      {"ProcessFailedEventArgs::get_ProcessFailedKind",
       slotOf(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3},
      // our handlers: Invoke right after IUnknown
      {"EnvironmentCompletedHandler::Invoke",
       slotOf(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3},
      {"ControllerCompletedHandler::Invoke",
       slotOf(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3},
      {"WebMessageReceivedEventHandler::Invoke", slotOf(&ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3},
      {"WebResourceRequestedEventHandler::Invoke", slotOf(&ICoreWebView2WebResourceRequestedEventHandler::Invoke), 3},
      {"NavigationStartingEventHandler::Invoke", slotOf(&ICoreWebView2NavigationStartingEventHandler::Invoke), 3},
      {"NewWindowRequestedEventHandler::Invoke", slotOf(&ICoreWebView2NewWindowRequestedEventHandler::Invoke), 3},
      {"ProcessFailedEventHandler::Invoke", slotOf(&ICoreWebView2ProcessFailedEventHandler::Invoke), 3},
      {"FocusChangedEventHandler::Invoke", slotOf(&ICoreWebView2FocusChangedEventHandler::Invoke), 3},
      {"AddScriptCompletedHandler::Invoke",
       slotOf(&ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::Invoke), 3},
  };
  // Each mismatch names its method. One misplaced declaration shows as failures for every listed
  // method after it in the same chain.
  for (const Slot& s : slots) EXPECT_EQ(s.actual, s.expected) << s.method;
}

// Renders an interface id in the braced, upper-case hexadecimal form the expected strings use.
std::string text(const GUID& g) {
  wchar_t buf[64];
  // StringFromGUID2 returns the character count including the terminating null, or 0 if the buffer
  // is too small. 64 wide characters leaves ample room for the braced form.
  int n = StringFromGUID2(g, buf, 64);
  std::string out;
  // Stops one short of n to drop the terminator, and a zero n gives an empty string that fails the
  // comparison. Casting each wchar_t to char is exact here because the form holds only braces,
  // hyphens and hexadecimal digits.
  for (int i = 0; i + 1 < n; ++i) out += static_cast<char>(buf[i]);
  return out;
}

// Compares each declared IID with its expected text. A single wrong byte anywhere in a GUID
// changes the rendered string and fails that row.
TEST(WebView2Abi, InterfaceIdsArePublishedOnes) {
  const struct {
    const char* name;
    // A reference to the declared constant itself, so the check reads the very object the name
    // refers to rather than a copy.
    const GUID& iid;
    const char* expected;
  } ids[] = {
      {"Environment", IID_ICoreWebView2Environment, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
      {"EnvironmentCompletedHandler", IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
       "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
      {"ControllerCompletedHandler", IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
       "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
      {"Controller", IID_ICoreWebView2Controller, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
      {"FocusChangedEventHandler", IID_ICoreWebView2FocusChangedEventHandler, "{05EA24BD-6452-4926-9014-4B82B498135D}"},
      {"Controller2", IID_ICoreWebView2Controller2, "{C979903E-D4CA-4228-92EB-47EE3FA96EAB}"},
      {"WebView", IID_ICoreWebView2, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
      {"Settings", IID_ICoreWebView2Settings, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
      {"Settings2", IID_ICoreWebView2Settings2, "{EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}"},
      {"Settings3", IID_ICoreWebView2Settings3, "{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}"},
      {"Settings4", IID_ICoreWebView2Settings4, "{CB56846C-4168-4D53-B04F-03B6D6796FF2}"},
      {"Settings5", IID_ICoreWebView2Settings5, "{183E7052-1D03-43A0-AB99-98E043B66B39}"},
      {"Settings6", IID_ICoreWebView2Settings6, "{11CB3ACD-9BC8-43B8-83BF-F40753714F87}"},
      {"WebMessageReceivedEventHandler", IID_ICoreWebView2WebMessageReceivedEventHandler,
       "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
      {"WebMessageReceivedEventArgs", IID_ICoreWebView2WebMessageReceivedEventArgs,
       "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
      {"WebResourceRequestedEventHandler", IID_ICoreWebView2WebResourceRequestedEventHandler,
       "{AB00B74C-15F1-4646-80E8-E76341D25D71}"},
      {"WebResourceRequestedEventArgs", IID_ICoreWebView2WebResourceRequestedEventArgs,
       "{453E667F-12C7-49D4-BE6D-DDBE7956F57A}"},
      {"WebResourceRequest", IID_ICoreWebView2WebResourceRequest, "{97055CD4-512C-4264-8B5F-E3F446CEA6A5}"},
      {"WebResourceResponse", IID_ICoreWebView2WebResourceResponse, "{AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}"},
      {"NavigationStartingEventHandler", IID_ICoreWebView2NavigationStartingEventHandler,
       "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
      {"NavigationStartingEventArgs", IID_ICoreWebView2NavigationStartingEventArgs,
       "{5B495469-E119-438A-9B18-7604F25F2E49}"},
      {"NewWindowRequestedEventHandler", IID_ICoreWebView2NewWindowRequestedEventHandler,
       "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
      {"NewWindowRequestedEventArgs", IID_ICoreWebView2NewWindowRequestedEventArgs,
       "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
      {"ProcessFailedEventHandler", IID_ICoreWebView2ProcessFailedEventHandler,
       "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
      {"ProcessFailedEventArgs", IID_ICoreWebView2ProcessFailedEventArgs, "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
      {"AddScriptCompletedHandler", IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
       "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
  };
  // A failure names the interface whose IID differs.
  for (const auto& i : ids) EXPECT_EQ(text(i.iid), i.expected) << i.name;
}

// Value types cross the boundary by value, so their sizes and field offsets must match the
// runtime's exactly.
TEST(WebView2Abi, ValueTypesHaveTheirLayout) {
  EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);  // alpha first
  // With A at 0, B at 3 and four bytes in all, exactly two one-byte fields fit between them,
  // leaving no padding.
  EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, B), 3u);
  // Eight bytes: the token holds a single 64-bit value.
  EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
  // The enumeration must stay 32 bits wide, the size it takes when passed by value.
  EXPECT_EQ(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT), 4u);
  // The numeric value is what crosses the boundary. The desktop tests tell the fake runtime to
  // report this kind as kRendererExited, which is also 1.
  EXPECT_EQ(static_cast<int>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), 1);
  // An interface is one vtable pointer and nothing else.
  EXPECT_EQ(sizeof(ICoreWebView2), sizeof(void*));
  // The last interface in the settings chain adds no data either. Any data member would make the
  // object larger than the single pointer through which the runtime reaches the vtable.
  EXPECT_EQ(sizeof(ICoreWebView2Settings6), sizeof(void*));
}

}  // namespace
