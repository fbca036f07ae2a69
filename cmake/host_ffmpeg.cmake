include(GNUInstallDirs)

# A host's own FFmpeg as the targets the plug-in links: the headers folder
# (DIR/include/ffmpeg when there is one, else DIR/include) and the three
# libraries of DIR's library folder (lib, lib64 or the multiarch one).
set(HOST_FFMPEG_INCLUDE ${FLACDEC_HOST_FFMPEG}/include)
if(EXISTS ${FLACDEC_HOST_FFMPEG}/include/ffmpeg)
  set(HOST_FFMPEG_INCLUDE ${FLACDEC_HOST_FFMPEG}/include/ffmpeg)
endif()
if(NOT EXISTS ${HOST_FFMPEG_INCLUDE}/avformat.h)
  message(FATAL_ERROR "FLACDEC_HOST_FFMPEG: no avformat.h in ${HOST_FFMPEG_INCLUDE}")
endif()

add_library(ffmpeg_headers INTERFACE)
# plugin_info.h, the plug-in record, is this project's own.
target_include_directories(ffmpeg_headers INTERFACE ${HOST_FFMPEG_INCLUDE} ${CMAKE_SOURCE_DIR}/host/include)

foreach(library avformat avcodec avutil)
  find_library(HOST_FFMPEG_${library} NAMES ${library}
    PATHS ${FLACDEC_HOST_FFMPEG}/${CMAKE_INSTALL_LIBDIR} ${FLACDEC_HOST_FFMPEG}/lib ${FLACDEC_HOST_FFMPEG}/lib64
    NO_DEFAULT_PATH REQUIRED)
  add_library(${library} SHARED IMPORTED)
  set_target_properties(${library} PROPERTIES IMPORTED_LOCATION ${HOST_FFMPEG_${library}})
endforeach()
# The libraries' own dependencies on one another are found beside them.
get_filename_component(HOST_FFMPEG_LIB_DIR ${HOST_FFMPEG_avformat} DIRECTORY)
add_link_options(-Wl,-rpath-link,${HOST_FFMPEG_LIB_DIR})
message(STATUS "Plug-in only, against the FFmpeg in ${FLACDEC_HOST_FFMPEG}")
