vesk_fuzzer(resultstemplate LINKS vesk_search)
