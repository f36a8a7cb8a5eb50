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
