// A real library that is not a Firebird client: a setting that names the
// wrong DLL must be reported, by the path it was given.
extern "C" __declspec(dllexport) int aktarim_not_a_client() { return 1254; }
