# The client library's version, written here only. Configuring checks that
# the header, the Python package and the Windows resource say the same.
set(CORVANO_CLIENT_VERSION 1.1.0)
