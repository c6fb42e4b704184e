vesk_fuzzer(stoplist LINKS vesk_search)
