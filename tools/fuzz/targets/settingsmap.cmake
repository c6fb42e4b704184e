vesk_fuzzer(settingsmap LINKS vesk_core)
