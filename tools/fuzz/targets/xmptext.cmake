vesk_fuzzer(xmptext LINKS vesk_search)
