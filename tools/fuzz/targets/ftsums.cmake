vesk_fuzzer(ftsums LINKS vesk_search)
