# javatv1_jni: the JNI headers. The JDK's own jni.h, with the platform's jni_md.h: the JDK's for
# the host, ours for 32-bit Windows (only the host JDK is on the build machine).
add_library(javatv1_jni INTERFACE)
if(WIN32)
  if(NOT VUDOR1_JDK_INCLUDE)
    find_path(VUDOR1_JDK_INCLUDE jni.h
      PATHS /usr/lib/jvm/default-java/include /usr/lib/jvm/java-17-openjdk-amd64/include
      NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  endif()
  target_include_directories(javatv1_jni INTERFACE
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/include ${VUDOR1_JDK_INCLUDE})
else()
  find_package(JNI REQUIRED OPTIONAL_COMPONENTS JVM)
  target_include_directories(javatv1_jni INTERFACE ${JNI_INCLUDE_DIRS})
endif()
