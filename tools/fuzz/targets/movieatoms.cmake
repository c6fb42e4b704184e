vesk_fuzzer(movieatoms LINKS vesk_platform)
