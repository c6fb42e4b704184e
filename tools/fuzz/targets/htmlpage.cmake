vesk_fuzzer(htmlpage WORKER LINKS vesk_viewers)
