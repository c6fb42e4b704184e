vesk_fuzzer(layoutbackstop WORKER LINKS vesk_viewers)
