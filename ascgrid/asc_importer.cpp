// The ASCII grid reader arrives with its issue.
