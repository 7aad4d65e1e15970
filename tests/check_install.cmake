# Installs the build into a scratch DESTDIR and checks that the udev rule
# lands where udev reads it, naming the maker's vendor ID.
file(REMOVE_RECURSE "${DESTDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR} ${CMAKE_COMMAND} --install "${BUILD_DIR}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(rule "${DESTDIR}${RULES_DIR}/70-vortane-lintra.rules")
if(NOT EXISTS "${rule}")
    message(FATAL_ERROR "the udev rule was not installed at ${rule}")
endif()
file(READ "${rule}" text)
foreach(expected "SUBSYSTEM==\"hidraw\"" "ATTRS{idVendor}==\"${VENDOR}\"" "SUBSYSTEM==\"usb\"" "TAG+=\"uaccess\"" "0021")
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the udev rule lacks ${expected}")
    endif()
endforeach()
