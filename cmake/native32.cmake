# Native Linux code built as 32-bit x86: catches sizes and offsets that pass through a 32-bit size_t.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
