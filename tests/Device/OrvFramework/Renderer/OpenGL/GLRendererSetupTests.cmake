# The OpenGL renderer's set-up: pixel formats and contexts on a replaced format table and on
# Mesa's real ones, headless (EGL) and on an X display of the test's own (GLX).
orv_add_test(opengl_renderer_setup_tests
    SOURCES OpenGL/GLRendererSetupTest.cpp
    LIBS OrvRendererOpenGL OrvApplication
    LABELS opengl rendering)

orv_add_test(opengl_renderer_frame_tests
    SOURCES OpenGL/GLRendererFrameTest.cpp
    LIBS OrvRendererOpenGL OrvApplication
    LABELS opengl rendering)

# GLX under Xvfb: the frame read back with XGetImage and kept as a PNG.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GL_X11_TEST REQUIRED IMPORTED_TARGET x11 cairo)
orv_add_test(opengl_renderer_x11_tests
    SOURCES OpenGL/GLRendererX11Test.cpp
    LIBS OrvRendererOpenGL OrvApplication PkgConfig::GL_X11_TEST
    LABELS opengl x11 rendering)
target_include_directories(opengl_renderer_x11_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tests/platform/win32")
target_compile_definitions(opengl_renderer_x11_tests PRIVATE
    ORV_SCREENSHOT_FILE="${CMAKE_CURRENT_BINARY_DIR}/opengl-x11-frame.png")

# Frames presented by copying the back buffer to the front, under Xvfb (GLX).
orv_add_test(opengl_renderer_present_x11_tests
    SOURCES OpenGL/GLRendererPresentX11Test.cpp
    LIBS OrvRendererOpenGL OrvApplication PkgConfig::GL_X11_TEST
    LABELS opengl x11 rendering)
target_include_directories(opengl_renderer_present_x11_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tests/platform/win32")
target_compile_definitions(opengl_renderer_present_x11_tests PRIVATE
    ORV_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
# The main thread's dynamic thread-local blocks, as the leak checker finds them after Mesa's GLX
# driver has run a copying present, hold a slot it cannot read: its stop-the-world then faults in
# about a third of the runs, after every test has passed. Leaks are still checked, without those
# blocks as roots; glibc's one block reachable only from them is suppressed.
set_tests_properties(opengl_renderer_present_x11_tests PROPERTIES ENVIRONMENT
    "LSAN_OPTIONS=use_tls=0:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/OpenGL/MesaDtls.supp")
