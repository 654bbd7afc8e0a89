# Precompiled headers, shared by every library and test program of a build.
#
# Three headers are compiled once per build folder: the standard library (pch_std.h), that plus
# the Qt classes the gfx/ui layer uses (pch_qt.h) and that plus GoogleTest (pch_test.h). At the
# end of the configuration each target registered with fg_use_pch() reuses one of them:
#   - test programs take pch_test.h;
#   - a library of which at least half the sources include Qt takes pch_qt.h for those sources
#     (Qt stays out of the others: its keyword macros would clash with ordinary names), once the
#     build has FG_PCH_QT_MIN_UNITS such files; any other library takes pch_std.h.
# A target with compile options of its own cannot reuse a header compiled without them; it
# compiles its own copy. FG_PCH=OFF turns all of this off; set_target_properties(t PROPERTIES
# FG_NO_PCH ON) excludes one target.

option(FG_PCH "Use precompiled headers" ON)
set(FG_PCH_QT_MIN_UNITS 8 CACHE STRING "Files using Qt needed before Qt gets its precompiled header")

set(FG_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

function(fg_use_pch target kind)
    set_property(GLOBAL APPEND PROPERTY FG_PCH_TARGETS "${target}:${kind}")
endfunction()

# The owner of one shared header: an object library with one empty source, built only when a
# target reuses it.
function(_fg_pch_owner name header)
    set(src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
    if(NOT EXISTS ${src})
        file(WRITE ${src} "// Owner of a shared precompiled header.\n")
    endif()
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${src})
    target_precompile_headers(${name} PRIVATE ${header})
endfunction()

# Does the file include a Qt header?
function(_fg_includes_qt file out)
    set(${out} OFF PARENT_SCOPE)
    if(EXISTS ${file})
        file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]*>")
        if(hits)
            set(${out} ON PARENT_SCOPE)
        endif()
    endif()
endfunction()

function(_fg_apply_pch)
    if(NOT FG_PCH)
        return()
    endif()
    get_property(entries GLOBAL PROPERTY FG_PCH_TARGETS)
    get_directory_property(base_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)

    # First pass: what each target includes.
    set(plan "")
    set(qt_units 0)
    foreach(entry IN LISTS entries)
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts 0 target)
        list(GET parts 1 kind)
        get_target_property(off ${target} FG_NO_PCH)
        if(off)
            continue()
        endif()
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        set(n_qt 0)
        set(n_other 0)
        set(has_c OFF)
        set(other_files_${target} "")
        foreach(s IN LISTS sources)
            if(s MATCHES "^\\$<")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} OUTPUT_VARIABLE f)
            if(f MATCHES "\\.c$")
                set(has_c ON)
            elseif(f MATCHES "\\.(cpp|cc|cxx)$")
                _fg_includes_qt(${f} qt)
                if(qt)
                    math(EXPR n_qt "${n_qt} + 1")
                else()
                    math(EXPR n_other "${n_other} + 1")
                    list(APPEND other_files_${target} ${f})
                endif()
            endif()
        endforeach()
        if(has_c OR (n_qt EQUAL 0 AND n_other EQUAL 0))
            continue()
        endif()
        if(kind STREQUAL "TEST")
            set(choice test)
        elseif(n_qt GREATER 0 AND n_qt GREATER_EQUAL n_other)
            set(choice qt)
            math(EXPR qt_units "${qt_units} + ${n_qt}")
        else()
            set(choice std)
        endif()
        list(APPEND plan "${target}:${kind}:${choice}")
    endforeach()

    # The Qt header takes as long to compile as it saves in about eight files that use Qt:
    # below that the standard one serves them too.
    if(qt_units LESS FG_PCH_QT_MIN_UNITS)
        list(TRANSFORM plan REPLACE ":qt$" ":std")
    endif()

    # Second pass: reuse the shared header, or compile an own copy where the options differ.
    foreach(entry IN LISTS plan)
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts 0 target)
        list(GET parts 1 kind)
        list(GET parts 2 choice)
        set(owner fg_pch_${choice})
        set(header ${FG_PCH_DIR}/pch_${choice}.h)
        if(choice STREQUAL "qt" AND other_files_${target})
            # Qt only where the file asks for it.
            set_source_files_properties(${other_files_${target}} TARGET_DIRECTORY ${target}
                                        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()

        # Options beyond the project's (and the tests' own, which their header has too).
        get_target_property(own_options ${target} COMPILE_OPTIONS)
        if(own_options)
            list(REMOVE_ITEM own_options ${base_options})
            if(kind STREQUAL "TEST")
                list(REMOVE_ITEM own_options ${FG_TEST_COMPILE_OPTIONS})
            endif()
        endif()
        if(own_options)
            target_precompile_headers(${target} PRIVATE ${header})
            continue()
        endif()

        if(NOT TARGET ${owner})
            _fg_pch_owner(${owner} ${header})
            if(choice STREQUAL "qt")
                # Qt's include folders and the definitions every Qt user has; the Gui and
                # Widgets definitions stay out, as not every user has them.
                find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
                target_link_libraries(fg_pch_qt PRIVATE Qt6::Core)
                target_include_directories(fg_pch_qt SYSTEM PRIVATE
                    $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
                    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
            elseif(choice STREQUAL "test")
                find_package(GTest REQUIRED)
                target_compile_options(fg_pch_test PRIVATE ${FG_TEST_COMPILE_OPTIONS})
                target_link_libraries(fg_pch_test PRIVATE GTest::gtest GTest::gmock)
            endif()
        endif()
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _fg_apply_pch)
