// The window program: one GLFW window drawn with Dear ImGui over OpenGL 3.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "activity/log_echo.hpp"
#include "app/lifecycle.hpp"
#include "base/constants.hpp"
#include "platform/window.hpp"
#include "program/glfw_shell.hpp"
#include "program/native_window.hpp"
#include "ui/create_app.hpp"
#include "ui/fonts.hpp"
#include "ui/panels.hpp"
#include "ui/theme.hpp"

namespace {

std::string g_glfw_error = "unknown window system error";

void on_glfw_error(int, const char* description) {
  g_glfw_error = description;
}

// A window program's standard error is out of sight on Windows, so there the
// same text also goes to a message box.
int fail(const std::string& description) {
  const std::string text = "Error: " + description;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  tovask::platform::show_error_box(tovask::APP_TITLE, text);
  return 1;
}

}  // namespace

int main() {
  using namespace tovask;
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) return fail(g_glfw_error);

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, APP_TITLE);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, APP_TITLE);
  GLFWwindow* window = glfwCreateWindow(1380, 860, APP_TITLE, nullptr, nullptr);
  if (window == nullptr) {
    glfwTerminate();
    return fail(g_glfw_error);
  }
  float scale_x = 1, scale_y = 1;
  glfwGetWindowContentScale(window, &scale_x, &scale_y);
  glfwSetWindowSizeLimits(window, static_cast<int>(1100 * scale_x), static_cast<int>(720 * scale_y),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;                              // nothing is kept between launches
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // buttons also work from the keyboard
  ui::set_ui_scale(scale_x);
  ui::load_fonts(*io.Fonts);
  ui::GlfwShell shell(window);  // its input hooks go in before ImGui's
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  const bool renderer = ImGui_ImplOpenGL3_Init("#version 130");

  auto teardown = [&] {
    if (renderer) ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
  };
  if (!renderer) {
    teardown();
    return fail("OpenGL 3 renderer could not be created");
  }

  auto created = ui::create_app({program::native_window(window)});
  if (!created) {
    teardown();
    return fail(created.error().text());
  }
  std::unique_ptr<AppState> app = std::move(*created);
  // With TOVASK_LOG_ECHO=1 every activity line is also written to stdout, so
  // that tests can follow the log of the running window.
  if (std::getenv("TOVASK_LOG_ECHO") != nullptr) echo_log_to_stdout(app->log);

  while (!glfwWindowShouldClose(window)) {
    shell.wait_for_next_frame();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ui::frame_logic(*app, shell);
    ui::draw_main_window(*app);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 page = ImGui::ColorConvertU32ToFloat4(ui::PAGE_FILL);
    glClearColor(page.x, page.y, page.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
  }

  // Closing the window stops the server before anything else goes.
  stop_server(*app);
  app.reset();
  teardown();
  return 0;
}
