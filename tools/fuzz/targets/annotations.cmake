vesk_fuzzer(annotations LINKS vesk_viewers)
