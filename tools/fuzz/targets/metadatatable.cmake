vesk_fuzzer(metadatatable LINKS vesk_core)
