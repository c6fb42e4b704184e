vesk_fuzzer(workeranswers LINKS vesk_viewers)
