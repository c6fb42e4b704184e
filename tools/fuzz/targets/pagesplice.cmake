vesk_fuzzer(pagesplice LINKS vesk_viewers)
