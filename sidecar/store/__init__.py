"""The local store: one SQLite file in the data folder holding drafts, the generation
history and settings (`database` opens and migrates it).

- `history`: generation records; `history.insert(record)` is how generation and pickup
  record what they made (its docstring lists the fields), `history.get(generation_id)`,
  `history.find_latest(bundle_name, generator_type)`, `history.update(...)`.
- `drafts`: wizard drafts with revisions, the cap of 50 live drafts and the 30-day trash.
- `allowlist`: the credential allowlist applied to every stored connection record.
- `policy_foundation`, `settings` (named values), `clock` (injectable time).

Store functions block on the file: call them from worker threads, never the frame reader.
"""
