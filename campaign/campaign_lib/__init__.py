"""The campaign command: plan, execute, record and report solver runs."""
