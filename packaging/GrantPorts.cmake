# Runs at install time: ports 79 and 13 are privileged on Linux, so the installed program gets
# the one capability it needs to open them, or the installer is told how to grant it.
set(program "$ENV{DESTDIR}${TESSLANE_INSTALLED_PROGRAM}")
set(command "setcap cap_net_bind_service=+ep ${TESSLANE_INSTALLED_PROGRAM}")
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
    # A staged install (a package build): the package grants it when it is installed.
    return()
endif()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(SETCAP setcap PATHS /usr/sbin /sbin)
if(uid STREQUAL "0" AND SETCAP)
    execute_process(COMMAND ${SETCAP} cap_net_bind_service=+ep "${program}" RESULT_VARIABLE rc)
    if(rc EQUAL 0)
        message(STATUS "Allowed ${program} to open ports 79 and 13")
        return()
    endif()
endif()
message(NOTICE "Tesslane needs ports 79 and 13, which only root may open. To allow it, run as root:\n  ${command}")
