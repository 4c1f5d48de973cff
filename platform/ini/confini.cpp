// The INI reader arrives with the configuration issue.
