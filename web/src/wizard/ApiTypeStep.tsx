import {
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Label,
  RadioGroup,
  RadioGroupItem,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '../ui';
import { joinClasses } from '../ui/joinClasses';

export const API_TYPES = [
  { id: 'rest', name: 'REST', description: 'Standard RESTful APIs with JSON payloads' },
  { id: 'soap', name: 'SOAP', description: 'XML-based web services with WSDL contracts' },
  { id: 'graphql', name: 'GraphQL', description: 'Flexible query language for your API' },
  {
    id: 'grpc',
    name: 'gRPC',
    description: 'High-performance RPC framework with Protocol Buffers',
  },
  {
    id: 'mcp',
    name: 'MCP',
    description:
      'Model Context Protocol server — exposes tables as typed tools for Claude Desktop / Cursor / any MCP client',
  },
] as const;

/** The cards the step shows: MCP only when the build turns it on; drafts may still carry "mcp". */
export const offeredApiTypes = (offerMcp: boolean) =>
  API_TYPES.filter((t) => offerMcp || t.id !== 'mcp');

const OFFERED_API_TYPES = offeredApiTypes(import.meta.env.VITE_OFFER_MCP === 'true');

// The generator makes Python bundles only, and the language is never sent to it.
export const LANGUAGES = [
  { id: 'python', name: 'Python', description: 'Versatile scripting language with rich ecosystem' },
] as const;

export const apiTypeName = (id: string | null) =>
  API_TYPES.find((t) => t.id === id)?.name ?? id ?? '';
export const languageName = (id: string) => LANGUAGES.find((l) => l.id === id)?.name ?? id;

export interface ApiTypeStepProps {
  apiType: string | null;
  onApiTypeChange: (id: string) => void;
  language: string;
  onLanguageChange: (id: string) => void;
}

export function ApiTypeStep({
  apiType,
  onApiTypeChange,
  language,
  onLanguageChange,
}: ApiTypeStepProps) {
  return (
    <Card>
      <CardHeader>
        <CardTitle>Select API Type</CardTitle>
        <CardDescription>Choose the type of API and language to generate</CardDescription>
      </CardHeader>
      <CardContent className="space-y-6">
        <RadioGroup
          value={apiType ?? ''}
          onValueChange={onApiTypeChange}
          className="grid gap-3 sm:grid-cols-2"
        >
          {OFFERED_API_TYPES.map((t) => (
            <label
              key={t.id}
              className={joinClasses(
                'flex cursor-pointer items-start gap-3 rounded-lg border p-4',
                apiType === t.id && 'border-primary bg-primary/5',
              )}
            >
              <RadioGroupItem value={t.id} aria-label={t.name} className="mt-1" />
              <span>
                <span className="block font-medium">{t.name}</span>
                <span className="block text-sm text-muted-foreground">{t.description}</span>
              </span>
            </label>
          ))}
        </RadioGroup>
        <div className="space-y-2">
          <Label>Language</Label>
          <Select value={language} onValueChange={onLanguageChange}>
            <SelectTrigger className="w-64" aria-label="Language">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {LANGUAGES.map((l) => (
                <SelectItem key={l.id} value={l.id}>
                  {l.name} — {l.description}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
      </CardContent>
    </Card>
  );
}
