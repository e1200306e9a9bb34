# The outside readers and what each is built from.
tovira_fuzz_target(summary_answer MAX_LEN 32768 LIBRARIES tovira_processing)
tovira_fuzz_target(meeting_json LIBRARIES tovira_records)
tovira_fuzz_target(model_files LIBRARIES tovira_models)
# The journal's format alone, without the dictation library's desktop parts.
tovira_fuzz_target(journal_day SOURCES "${PROJECT_SOURCE_DIR}/src/dictation/dictation.cpp" LIBRARIES tovira_records)
tovira_fuzz_target(tokenizer_json MAX_LEN 65536 LIBRARIES tovira_llm)
tovira_fuzz_target(chat_template LIBRARIES tovira_llm)
tovira_fuzz_target(speech_program MAX_LEN 65536 LIBRARIES tovira_mil)
