vesk_fuzzer(ftdict LINKS vesk_search)
