vesk_fuzzer(listfile LINKS vesk_navigator)
