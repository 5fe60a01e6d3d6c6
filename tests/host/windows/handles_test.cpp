// What the plugin relies on of the system's window handles on either
// machine: GetBBWnd answers the shell's window as a signed 32-bit number,
// which must be the handle whole on x64 too. Windows keeps window handles to
// 32 significant bits, sign-extended, so that 32-bit and 64-bit programs can
// share them; these tests hold the system (wine's 64-bit loader among them)
// to that, for the kinds of window the host and the plugin make.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

// The handle as a client gets it from GetBBWnd's number, made a handle again.
HWND throughItsNumber(HWND window) {
  auto number = static_cast<int32_t>(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
  return reinterpret_cast<HWND>(static_cast<intptr_t>(number));
}

LRESULT CALLBACK plainWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(WindowHandles, KeepTheir32SignificantBitsOnEveryMachine) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = plainWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "QuayportHandleTest";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  // A message-only window, as the plugin's event window, and top-level
  // ones, as the host's main window; many, so handles far along are seen.
  std::vector<HWND> windows;
  for (int i = 0; i < 64; ++i) {
    HWND parent = i % 2 ? HWND_MESSAGE : nullptr;
    HWND window =
        CreateWindowExA(0, windowClass.lpszClassName, "handle", WS_POPUP, 0, 0,
                        10, 10, parent, nullptr, instance, nullptr);
    ASSERT_NE(window, nullptr);
    windows.push_back(window);
  }
  for (HWND window : windows) {
    EXPECT_EQ(throughItsNumber(window), window)
        << reinterpret_cast<uintptr_t>(window);
    EXPECT_TRUE(IsWindow(throughItsNumber(window)));
  }
  for (HWND window : windows) DestroyWindow(window);
  UnregisterClassA(windowClass.lpszClassName, instance);
}

}  // namespace
