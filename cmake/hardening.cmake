# The hardening that Debian's policy asks of a package, on by default for
# the programs built on POSIX systems (hardening-check and lintian look for
# each of these in the packaged programs):
#
#   - fortified C library functions (_FORTIFY_SOURCE=2), in the builds that
#     optimise, since glibc fortifies nothing without optimisation;
#   - -fstack-protector-strong;
#   - -fstack-clash-protection, so that no stack frame can step over the
#     guard page below the stack;
#   - full RELRO with immediate binding (-Wl,-z,relro,-z,now);
#   - position-independent executables;
#   - control-flow protection (-fcf-protection) where the target has it.
#
# What it costs a whole run of either program is in bench/README.md. The
# Windows programs (mingw-w64) take none of these: the linker options are
# ELF's, and mingw-w64's stack protector and fortified functions need its
# libssp. -DSTEEL_HARDENING=OFF builds without them.
#
# A distribution's own flags (dpkg-buildflags) come in through CXXFLAGS
# and LDFLAGS and go before these; a _FORTIFY_SOURCE they or the compiler
# already define is kept as it is.
option(STEEL_HARDENING "Build the programs with fortified functions, the stack protector and stack clash protection, full RELRO, PIE and control-flow protection (not on Windows)" ON)

if(STEEL_HARDENING AND NOT WIN32 AND NOT MSVC)
  include(CheckCXXCompilerFlag)
  include(CheckCXXSourceCompiles)
  include(CheckLinkerFlag)
  include(CheckPIESupported)

  check_pie_supported(OUTPUT_VARIABLE steel_pie_output LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(WARNING "The linker makes no position-independent executables: ${steel_pie_output}")
  endif()

  check_cxx_compiler_flag(-fstack-protector-strong STEEL_HAVE_STACK_PROTECTOR_STRONG)
  if(STEEL_HAVE_STACK_PROTECTOR_STRONG)
    add_compile_options(-fstack-protector-strong)
  endif()
  check_cxx_compiler_flag(-fstack-clash-protection STEEL_HAVE_STACK_CLASH_PROTECTION)
  if(STEEL_HAVE_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
  endif()
  check_cxx_compiler_flag(-fcf-protection STEEL_HAVE_CF_PROTECTION)
  if(STEEL_HAVE_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  check_linker_flag(CXX LINKER:-z,relro,-z,now STEEL_HAVE_RELRO_NOW)
  if(STEEL_HAVE_RELRO_NOW)
    add_link_options(LINKER:-z,relro,-z,now)
  endif()

  # The sanitizers see the calls that the fortified functions would take
  # over, so their builds keep the plain ones.
  if(NOT STEEL_SANITIZE AND NOT STEEL_FUZZ)
    set(CMAKE_REQUIRED_FLAGS -O2)
    check_cxx_source_compiles([[
#ifdef _FORTIFY_SOURCE
#error _FORTIFY_SOURCE is defined already
#endif
int main() { return 0; }]] STEEL_FORTIFY_SOURCE_UNSET)
    unset(CMAKE_REQUIRED_FLAGS)
    if(STEEL_FORTIFY_SOURCE_UNSET)
      add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
  endif()
endif()
