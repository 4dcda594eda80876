# cmake -DDEPFILE=<file> -P stripconv_fix_depfile.cmake
# With the Ninja generators CMake reads a custom command's depfile and writes
# it again for Ninja. CMake 3.25 reads "\:" as a backslash (a slash) and a
# colon, where Ninja and Make read a colon, and it keeps a plain colon inside
# a path as it is: so the colons go back to plain ones first. (The Makefile
# generators write plain colons back unescaped, which Make cannot read, so
# they get the depfile as it is.)
file(READ "${DEPFILE}" text)
string(REPLACE "\\:" ":" text "${text}")
file(WRITE "${DEPFILE}" "${text}")
