vesk_fuzzer(ftdocs LINKS vesk_search)
