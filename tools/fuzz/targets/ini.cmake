vesk_fuzzer(ini LINKS vesk_core)
